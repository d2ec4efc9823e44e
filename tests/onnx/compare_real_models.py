#!/usr/bin/python3
"""The model reader against the ONNX Python package on real model files.

For every model.onnx under Debian's ONNX test data, the shapes of the graph's
first input and first output (or the reason there are none) as the package
reads them must equal what the reader prints (argument 1: the onnx_shapes
tool). Exits 0 when all agree, 1 with the differences otherwise.
"""

import glob
import subprocess
import sys

import onnx

TESTDATA = "/usr/share/libonnx-testdata"


def dims_text(shape):
    out = []
    for d in shape.dim:
        kind = d.WhichOneof("value")
        if kind == "dim_value":
            out.append(str(d.dim_value))
        elif kind == "dim_param":
            out.append('"' + d.dim_param + '"')
        # neither: the dimension is left out
    return "[" + ",".join(out) + "]"


def tensor_shape(value_info):
    t = value_info.type
    if not value_info.HasField("type") or not t.HasField("tensor_type"):
        return None
    if not t.tensor_type.HasField("shape"):
        return None
    return dims_text(t.tensor_type.shape)


def python_view(path):
    model = onnx.load(path, load_external_data=False)
    if not model.HasField("graph"):
        return "error: ONNX model missing graph field"
    graph = model.graph
    if not graph.input:
        return "error: ONNX graph missing input"
    if not graph.output:
        return "error: ONNX graph missing output"
    inputs = tensor_shape(graph.input[0])
    if inputs is None:
        return "error: ONNX input type missing tensor shape"
    outputs = tensor_shape(graph.output[0])
    if outputs is None:
        return "error: ONNX output type missing tensor shape"
    return "in=" + inputs + " out=" + outputs


def main():
    paths = sorted(glob.glob(TESTDATA + "/**/model.onnx", recursive=True))
    if len(paths) < 100:
        print("expected hundreds of models under " + TESTDATA + " (package libonnx-testdata), found",
              len(paths))
        return 1
    result = subprocess.run([sys.argv[1]], input="\n".join(paths) + "\n", capture_output=True,
                            text=True, check=True)
    reader = dict(line.split("\t", 1) for line in result.stdout.splitlines())
    differences = 0
    for path in paths:
        want = python_view(path)
        got = reader.get(path)
        if got != want:
            differences += 1
            print(path + "\n  onnx:   " + want + "\n  reader: " + str(got))
    print(len(paths), "models,", differences, "differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
