#!/usr/bin/env python3
"""Our sentence embedder beside onnxruntime on the same texts and the same processor core.

Runs build/release's embed_texts_bench (the demo mailbox's chunks, as the search index embeds
them) on one core, then onnxruntime on the model hub's ONNX export of the same model
(Xenova/all-MiniLM-L6-v2) on the same core and texts, in floats and in the int8 form that
onnxruntime's quantize_dynamic makes of it, with the same batches (texts sorted by
length, at most 64 texts and 2,048 tokens a batch, each padded to its longest) and the reference
pipeline's reading of a text (at most 256 tokens, mean pooling over the text's tokens, unit
length). Prints texts per second of each and their ratio, the cosine of our vector to the float
reference's by the text's length in tokens, and that of the int8 reference's vector to it.

Needs onnxruntime, onnx, tokenizers, numpy and huggingface_hub in the Python that runs it:

    python3 bench/desktop/ai/embed_side_by_side.py build/release [CPU]
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import onnxruntime as ort
from huggingface_hub import hf_hub_download
import tokenizers

MAX_TOKENS = 256
BATCH_TEXTS = 64
BATCH_TOKENS = 2048


def batches(lengths):
    order = sorted(range(len(lengths)), key=lambda i: lengths[i])
    start = 0
    while start < len(order):
        end = start + 1
        while (end < len(order) and end - start < BATCH_TEXTS
               and (end - start + 1) * lengths[order[end]] <= BATCH_TOKENS):
            end += 1
        yield order[start:end]
        start = end


def encoder(path, max_tokens):
    """A function from texts to token ids: no padding, cut at max_tokens (None: never)."""
    tokenizer = tokenizers.Tokenizer.from_file(path)
    if hasattr(tokenizer, "no_padding"):  # before tokenizers 1.0
        tokenizer.no_padding()
        if max_tokens is None:
            tokenizer.no_truncation()
        else:
            tokenizer.enable_truncation(max_tokens)
        return lambda texts: [e.ids for e in tokenizer.encode_batch(texts)]
    compiled = tokenizer.compile()
    truncation = None if max_tokens is None else tokenizers.Truncation(max_length=max_tokens)
    return lambda texts: [e.ids for e in compiled.encode_batch(texts, padding=None,
                                                               truncation=truncation)]


def reference_models(scratch):
    """The hub's ONNX export and its dynamically quantised int8 form (made in `scratch`)."""
    from onnxruntime.quantization import QuantType, quantize_dynamic
    model = hf_hub_download("Xenova/all-MiniLM-L6-v2", "onnx/model.onnx")
    quantized = os.path.join(scratch, "model-int8.onnx")
    quantize_dynamic(model, quantized, weight_type=QuantType.QInt8)
    return model, quantized


class Reference:
    """onnxruntime on the hub's ONNX export, one thread, as the reference pipeline reads a text."""

    def __init__(self, model):
        tokenizer_file = hf_hub_download("Xenova/all-MiniLM-L6-v2", "tokenizer.json")
        self.encode = encoder(tokenizer_file, MAX_TOKENS)
        self.count = encoder(tokenizer_file, None)
        options = ort.SessionOptions()
        options.intra_op_num_threads = 1
        options.inter_op_num_threads = 1
        options.execution_mode = ort.ExecutionMode.ORT_SEQUENTIAL
        options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
        self.session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])
        self.names = {i.name for i in self.session.get_inputs()}

    def run(self, ids_list):
        seq = max(len(ids) for ids in ids_list)
        ids = np.zeros((len(ids_list), seq), dtype=np.int64)
        mask = np.zeros_like(ids)
        for row, t in enumerate(ids_list):
            ids[row, :len(t)] = t
            mask[row, :len(t)] = 1
        feed = {"input_ids": ids, "attention_mask": mask}
        if "token_type_ids" in self.names:
            feed["token_type_ids"] = np.zeros_like(ids)
        hidden = self.session.run(None, feed)[0]
        m = mask[:, :, None].astype(np.float32)
        pooled = (hidden * m).sum(axis=1) / np.maximum(m.sum(axis=1), 1e-9)
        return pooled / np.maximum(np.linalg.norm(pooled, axis=1, keepdims=True), 1e-12)

    def embed(self, texts):
        """The texts' vectors and texts per second, tokenizing included."""
        out = np.zeros((len(texts), 384), dtype=np.float32)
        self.run(self.encode(texts[:8]))  # the first run prepares the session's kernels
        started = time.perf_counter()
        encoded = self.encode(texts)
        for batch in batches([len(e) for e in encoded]):
            out[batch] = self.run([encoded[i] for i in batch])
        return out, len(texts) / (time.perf_counter() - started)


def ours(build, texts=None):
    """Our vectors, texts per second and the messages the texts came from (0 for `texts`): of
    the demo mailbox's chunks, or of `texts`."""
    with tempfile.TemporaryDirectory() as scratch:
        texts_file = os.path.join(scratch, "texts.jsonl")
        vectors_file = os.path.join(scratch, "vectors.jsonl")
        env = dict(os.environ, CORVANTA_EMBED_TEXTS_OUT=texts_file,
                   CORVANTA_EMBED_VECTORS_OUT=vectors_file)
        if texts is not None:
            env["CORVANTA_EMBED_TEXTS_IN"] = os.path.join(scratch, "in.jsonl")
            with open(env["CORVANTA_EMBED_TEXTS_IN"], "w", encoding="utf-8") as f:
                for t in texts:
                    f.write(json.dumps(t) + "\n")
        report = subprocess.run(
            [os.path.join(build, "bench", "embed_texts_bench"), "--benchmark_format=json"],
            env=env, check=True, capture_output=True, text=True)
        result = json.loads(report.stdout)["benchmarks"][0]
        if "error_message" in result:
            sys.exit(result["error_message"])
        with open(texts_file, encoding="utf-8") as f:
            texts = [json.loads(line) for line in f]
        with open(vectors_file, encoding="utf-8") as f:
            vectors = np.array([json.loads(line) for line in f], dtype=np.float32)
    return texts, vectors, result["texts_per_s"], int(result.get("messages", 0))


RUSSIAN = ("Коллеги, напоминаю, что отчёт по бюджету на весенний квартал нужно сдать до пятницы. "
           "Если у вас остались вопросы по расходам на командировки, напишите мне до среды, и мы "
           "обсудим их на встрече. Спасибо всем, кто уже прислал свои цифры. ")
JAPANESE = ("来週の金曜日にチームの昼食会を予定しています。参加できるかどうか、水曜日までにお知らせ"
            "ください。会場は駅前の新しいレストランで、予算は一人三千円程度です。よろしくお願いします。")


def long_texts(chunks, count):
    """Texts past the tokenizer file's 128 tokens: consecutive chunks joined, and Russian and
    Japanese chunks of the index's 500 characters."""
    out = []
    for i in range(0, min(len(chunks) - 2, 3 * count), 3):
        out.append(" ".join(chunks[i:i + 3]))
    for sample in (RUSSIAN, JAPANESE):
        text = sample * (500 // len(sample) + 1)
        out.append(text[:500])
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    cpu = int(sys.argv[2]) if len(sys.argv) > 2 else sorted(os.sched_getaffinity(0))[-1]
    rounds = int(os.environ.get("ROUNDS", "3"))
    os.sched_setaffinity(0, {cpu})
    scratch = tempfile.TemporaryDirectory()
    float_model, int8_model = reference_models(scratch.name)
    reference = Reference(float_model)
    reference_int8 = Reference(int8_model)
    ours_rates, theirs_rates, int8_rates = [], [], []
    for _ in range(rounds):  # alternately, so that a change of the machine's speed hits all
        texts, vectors, rate, messages = ours(build)
        ours_rates.append(rate)
        theirs, theirs_rate = reference.embed(texts)
        theirs_rates.append(theirs_rate)
        theirs_int8, int8_rate = reference_int8.embed(texts)
        int8_rates.append(int8_rate)
    lengths = [len(ids) for ids in reference.count(texts)]
    print(f"{len(texts)} texts of the demo mailbox ({messages} messages), median "
          f"{int(np.median(lengths))} tokens, longest {max(lengths)}, on processor {cpu}, {rounds} rounds")
    print("ours:        " + ", ".join(f"{r:.1f}" for r in ours_rates) + " texts/s")
    print("onnxruntime: " + ", ".join(f"{r:.1f}" for r in theirs_rates) +
          f" texts/s ({ort.__version__}, one thread)")
    print("onnxruntime int8: " + ", ".join(f"{r:.1f}" for r in int8_rates) +
          " texts/s (quantize_dynamic, one thread)")
    print(f"ratio of the medians: {np.median(ours_rates) / np.median(theirs_rates):.2f} to float, "
          f"{np.median(ours_rates) / np.median(int8_rates):.2f} to int8")
    report_cosines("demo mailbox", vectors, theirs, lengths)
    report_cosines("demo mailbox, onnxruntime int8", theirs_int8, theirs, lengths)

    extra = long_texts(texts, 40)
    extra_texts, extra_vectors, _, _ = ours(build, extra)
    extra_theirs, _ = reference.embed(extra_texts)
    report_cosines("longer texts", extra_vectors, extra_theirs,
                   [len(ids) for ids in reference.count(extra_texts)])


def report_cosines(what, vectors, theirs, lengths):
    cosines = (vectors * theirs).sum(axis=1)
    for low, high in ((0, 128), (129, MAX_TOKENS), (MAX_TOKENS + 1, 1 << 30)):
        picked = [c for c, n in zip(cosines, lengths) if low <= n <= high]
        if picked:
            print(f"{what}, cosine to the reference, "
                  f"{low}-{high if high < 1 << 30 else 'more'} tokens: min {min(picked):.7f}, "
                  f"mean {np.mean(picked):.7f} over {len(picked)} texts" +
                  ("" if high <= MAX_TOKENS else
                   " (the reference reads only the first 256 tokens)"))


if __name__ == "__main__":
    main()
