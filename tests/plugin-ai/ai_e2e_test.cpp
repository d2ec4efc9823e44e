// The built server over pipes: a proved inference reaches the editor as an
// information diagnostic, and a model path naming the server's own input
// neither blocks nor eats the protocol stream.

#include <gtest/gtest.h>

#include <string>

#include "lsp_client.h"
#include "support/onnx_bytes.h"
#include "support/temp_dir.h"

namespace vesk::lsp::testing {
namespace {

// The temporary model's input is fixed at 2 by 3, which matches the parameter x, so the one infer
// call is proved.
TEST(ModelEndToEnd, AProvedInferenceIsPublishedAsInformation) {
  vesk::testing::TempDir dir("vesk-ai-e2e");
  const auto model = dir.write("pair.onnx", vesk::testing::onnx_bytes::fixed_model({2, 3}, {1}));
  const std::string uri = "file:///nowhere/main.vesk";
  const std::string proved = "cell f(x: Tensor<u32, [2, 3]>):\n    val m = ai.load_model(\"" + model.string() +
                             "\")\n    val y = m.infer(x)\n";
  const std::string from_stdin = "cell f():\n    val m = ai.load_model(\"/dev/stdin\")\n";

  LspProcess server(VESK_LSP_BINARY);
  // The handshake must yield both an initialize result and a log message before any document is
  // sent.
  const Handshake opened = handshake(server);
  ASSERT_TRUE(opened.result.has_value());
  ASSERT_TRUE(opened.log_message.has_value());

  server.send(did_open(uri, proved));
  const Json verified = {
      {"range", range(2, 12, 2, 22)},
      {"severity", 3},
      {"code", "nexus:vesk-ai;kind=verified"},
      {"source", "vesk-nexus"},
      {"message", "Verified by Vesk-AI Plugin: input tensor shape matches model contract (2 dims)."},
      {"relatedInformation",
       {{{"location", {{"uri", uri}, {"range", range(2, 12, 2, 22)}}},
         {"message",
          "SMT: (= (tensor_dim x 0) (model_in_dim model0 0)) AND (= (tensor_dim x 1) (model_in_dim model0 1))"}}}}};
  EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", {verified}}}));

  // The change replaces the whole text. The expected answer is an error (severity 1) over columns
  // 26 to 38, which is the quoted path after the 26 characters of "    val m = ai.load_model(".
  server.send(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", from_stdin}}}}}));
  const Json refused = {
      {"range", range(1, 26, 1, 38)},
      {"severity", 1},
      {"code", "vesk::verify"},
      {"source", "vesk"},
      {"message", "Duredavi Alert: vesk-ai: failed to read ONNX model contract from '/dev/stdin': not a regular file"}};
  EXPECT_EQ(server.next(), notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", {refused}}}));

  // Shutdown gets a null result with the same id. After exit and closing stdin, the server must
  // end its output, exit with 0 and write nothing to stderr.
  server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  EXPECT_EQ(server.next(), Json({{"jsonrpc", "2.0"}, {"id", 2}, {"result", nullptr}}));
  server.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  server.close_input();
  EXPECT_TRUE(server.output_ends());
  EXPECT_EQ(server.wait(), 0);
  EXPECT_EQ(server.stderr_text(), "");
}

}  // namespace
}  // namespace vesk::lsp::testing
