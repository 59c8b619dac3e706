#!/usr/bin/env python3
"""Turns a LLaMA-architecture model from the model hub (config.json and model.safetensors, as
its publisher ships them) into the GGUF file our decoder loads (libs/inference/src/models/llama.cpp).

    convert-llama-gguf.py --model-dir DIR --out FILE [--type q8_0|f16] [--name NAME]

Matrices are stored as Q8_0 (or F16 with --type f16; a matrix whose rows are not a whole number
of 32-value blocks stays F16), the norm vectors as F32. The query and key projections are
reordered from the hub's rotate-half layout to the interleaved pairs our rotary embedding turns.
The output is the same for the same input (and the same packages), so the converted model's
digest can be published; the script prints it.

Runs in the test tools' environment (scripts/python-venv.sh): numpy and gguf from PyPI.
"""

import argparse
import hashlib
import json
import os
import struct
import sys
from pathlib import Path

import numpy as np
import gguf

DTYPES = {"F32": np.float32, "F16": np.float16, "BF16": np.uint16}


def read_safetensors(path: Path):
    """The tensors of a safetensors file as float32 arrays, by name (memory-mapped reads)."""
    with open(path, "rb") as f:
        (header_len,) = struct.unpack("<Q", f.read(8))
        if header_len > 100 * 1024 * 1024:
            raise ValueError(f"{path}: header of {header_len} bytes is not a safetensors header")
        header = json.loads(f.read(header_len))
    data = np.memmap(path, dtype=np.uint8, mode="r", offset=8 + header_len)
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        dtype = info["dtype"]
        if dtype not in DTYPES:
            raise ValueError(f"{path}: tensor {name} has unsupported type {dtype}")
        begin, end = info["data_offsets"]
        raw = data[begin:end].view(DTYPES[dtype])
        if dtype == "BF16":
            values = (raw.astype(np.uint32) << 16).view(np.float32)
        else:
            values = raw.astype(np.float32)
        tensors[name] = values.reshape(info["shape"])
    return tensors


def interleave_rotary(w: np.ndarray, heads: int) -> np.ndarray:
    """Rows of each head from [first halves..., second halves...] to pairs (x0, x_half), ..."""
    rows, cols = w.shape
    return (w.reshape(heads, 2, rows // heads // 2, cols).swapaxes(1, 2).reshape(rows, cols))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model-dir", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--type", choices=["q8_0", "f16"], default="q8_0")
    parser.add_argument("--name", default=None, help="general.name (default: the folder's name)")
    args = parser.parse_args()

    config = json.loads((args.model_dir / "config.json").read_text())
    if config.get("model_type") != "llama":
        raise SystemExit(f"{args.model_dir}: model_type {config.get('model_type')!r} is not llama")
    if config.get("rope_scaling"):
        raise SystemExit(f"{args.model_dir}: rope scaling is not supported")
    n_embd = int(config["hidden_size"])
    n_head = int(config["num_attention_heads"])
    n_head_kv = int(config.get("num_key_value_heads", n_head))
    n_layer = int(config["num_hidden_layers"])
    head_dim = n_embd // n_head
    tensors = read_safetensors(args.model_dir / "model.safetensors")
    n_vocab = tensors["model.embed_tokens.weight"].shape[0]

    matrix_type = (gguf.GGMLQuantizationType.Q8_0 if args.type == "q8_0"
                   else gguf.GGMLQuantizationType.F16)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    part = args.out.with_name(args.out.name + ".part")
    writer = gguf.GGUFWriter(str(part), "llama")
    writer.add_name(args.name or args.model_dir.name)
    writer.add_context_length(int(config.get("max_position_embeddings", 2048)))
    writer.add_embedding_length(n_embd)
    writer.add_block_count(n_layer)
    writer.add_feed_forward_length(int(config["intermediate_size"]))
    writer.add_head_count(n_head)
    writer.add_head_count_kv(n_head_kv)
    writer.add_rope_dimension_count(head_dim)
    writer.add_layer_norm_rms_eps(float(config.get("rms_norm_eps", 1e-5)))
    writer.add_rope_freq_base(float(config.get("rope_theta", 10000.0)))
    writer.add_vocab_size(n_vocab)
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_Q8_0 if args.type == "q8_0"
                         else gguf.LlamaFileType.MOSTLY_F16)

    def matrix(name: str, w: np.ndarray) -> None:
        if matrix_type == gguf.GGMLQuantizationType.Q8_0 and w.shape[1] % 32 == 0:
            writer.add_tensor(name, gguf.quants.quantize(w, matrix_type), raw_dtype=matrix_type)
        else:
            writer.add_tensor(name, w.astype(np.float16))

    def vector(name: str, v: np.ndarray) -> None:
        writer.add_tensor(name, np.ascontiguousarray(v, dtype=np.float32))

    matrix("token_embd.weight", tensors["model.embed_tokens.weight"])
    vector("output_norm.weight", tensors["model.norm.weight"])
    if "lm_head.weight" in tensors and not config.get("tie_word_embeddings", False):
        matrix("output.weight", tensors["lm_head.weight"])
    for i in range(n_layer):
        src = f"model.layers.{i}."
        dst = f"blk.{i}."
        vector(dst + "attn_norm.weight", tensors[src + "input_layernorm.weight"])
        vector(dst + "ffn_norm.weight", tensors[src + "post_attention_layernorm.weight"])
        matrix(dst + "attn_q.weight",
               interleave_rotary(tensors[src + "self_attn.q_proj.weight"], n_head))
        matrix(dst + "attn_k.weight",
               interleave_rotary(tensors[src + "self_attn.k_proj.weight"], n_head_kv))
        matrix(dst + "attn_v.weight", tensors[src + "self_attn.v_proj.weight"])
        matrix(dst + "attn_output.weight", tensors[src + "self_attn.o_proj.weight"])
        matrix(dst + "ffn_gate.weight", tensors[src + "mlp.gate_proj.weight"])
        matrix(dst + "ffn_up.weight", tensors[src + "mlp.up_proj.weight"])
        matrix(dst + "ffn_down.weight", tensors[src + "mlp.down_proj.weight"])

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file(progress=False)
    writer.close()

    digest = hashlib.sha256()
    with open(part, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    os.replace(part, args.out)
    print(f"{args.out}: {args.out.stat().st_size} bytes, SHA-256 {digest.hexdigest()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
