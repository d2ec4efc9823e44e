#pragma once

// The verifier's and the plugins' result records that the diagnostic
// rendering reads, under the names the server uses for them.

#include "nexus/alert.h"
#include "nexus/plugin.h"
#include "verify/verify_error.h"

namespace vesk::lsp {

using RelatedNote = nexus::RelatedNote;
using NexusAlert = nexus::NexusAlert;
using PluginManifest = nexus::PluginManifest;
using Counterexample = verify::Counterexample;
using VerifyError = verify::VerifyError;

}  // namespace vesk::lsp
