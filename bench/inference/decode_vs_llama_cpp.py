#!/usr/bin/env python3
"""Decode speed of our LLaMA decoder against llama.cpp on the same GGUF, the same threads and the
same cores, in one run, next to the memory-bandwidth floor.

Needs:
  - the release benchmark `smollm_bench` (configure build/release as the Makefile's RELEASE_CONFIG
    does, then `cmake --build build/release --target smollm_bench`), and the converted model with
    its tokenizer.json (`ctest -R inference_smollm` in a test build fetches and converts it);
  - a Python outside the project with llama-cpp-python and tokenizers from PyPI, for instance
    `python3 -m venv /tmp/llamavenv && /tmp/llamavenv/bin/pip install llama-cpp-python "tokenizers<1"`
    (llama-cpp-python builds llama.cpp from source with cmake). Run this script with that Python.

Both sides get the same prompt tokens (the benchmark's mail text through the model's tokenizer),
fill their cache to each context length in one batch, then time 32 single-token steps, best of 3.
Our figures and the floor come from the benchmark's own counters: the floor is every weight and
the f16 key-value cache read once per token, at the two cores' plain read bandwidth measured beside
each pass (the memcpy-based floor of earlier runs is shown too). llama.cpp runs with the file's
tokenizer switched off (our GGUF carries no llama.cpp vocabulary; the steps take token ids), an
f16 key-value cache, once without and once with its flash attention; its faster figure is the
reference.

The machine may be shared: --rounds N runs every benchmark given and llama.cpp in turn, N times,
and the table gives each figure's median over the rounds (each round's figures are printed too).

  taskset is applied by the script: --cores 12,13 pins both sides to those two cores, and the
  thread count is the number of cores given.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

MAIL = (
    "Hi Maria, thanks for sending the revised budget for the spring conference. I went through "
    "the venue costs with Tom this morning and we agree that the second hall is worth the extra "
    "money if we can move the catering order to the local bakery. Could you check whether the "
    "speakers' travel can still be booked at the early rate before Friday? Also, the printer "
    "needs the final programme by the twelfth, so please send me the session titles once the "
    "panel chairs have confirmed them. Let me know if you would rather talk it over on a call "
    "tomorrow afternoon. Best wishes, Daniel. "
)
STEPS = 32
REPEATS = 3


def prompt_tokens(tokenizer_json, count):
    from tokenizers import Tokenizer

    tok = Tokenizer.from_file(tokenizer_json)
    text = ""
    ids = []
    while len(ids) < count:
        text += MAIL
        ids = tok.encode(text, add_special_tokens=False).ids
    return ids


def llama_worker(args):
    """Runs in the pinned child: prints {flash: {context: tokens_per_s}} as JSON."""
    import llama_cpp
    from llama_cpp import Llama

    contexts = [int(c) for c in args.contexts.split(",")]
    ids = prompt_tokens(args.tokenizer, max(contexts) + STEPS)
    out = {"version": llama_cpp.__version__}
    for flash in (False, True):
        model = Llama(
            model_path=args.model,
            n_ctx=max(contexts) + STEPS + 64,
            n_threads=args.threads,
            n_threads_batch=args.threads,
            n_batch=512,
            flash_attn=flash,
            kv_overrides={"tokenizer.ggml.model": "none"},
            verbose=False,
        )
        figures = {}
        for ctx in contexts:
            best = float("inf")
            for _ in range(REPEATS):
                model.reset()
                model.eval(ids[:ctx])
                t0 = time.perf_counter()
                for i in range(STEPS):
                    model.eval([ids[ctx + i]])
                best = min(best, (time.perf_counter() - t0) / STEPS)
            figures[ctx] = 1.0 / best
        out["flash" if flash else "plain"] = figures
        del model
    print(json.dumps(out))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    models = os.environ.get("CORVANTA_MODEL_CACHE_DIR", os.path.join(root, "build", "models"))
    model_dir = os.path.join(models, "llm", "smollm2-360m-q8")
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--bench", action="append", metavar="[LABEL=]PATH",
                   help="a smollm_bench to measure (repeatable, e.g. before=/tmp/old after=build/"
                        "release/bench/smollm_bench); default: this tree's release build")
    p.add_argument("--model", default=os.path.join(model_dir, "SmolLM2-360M-Instruct-Q8_0.gguf"))
    p.add_argument("--tokenizer", default=os.path.join(model_dir, "tokenizer.json"))
    p.add_argument("--cores", default="0,1", help="cores for both sides; threads = their count")
    p.add_argument("--contexts", default="100,1000,2000,4096")
    p.add_argument("--rounds", type=int, default=1, help="interleaved rounds; medians are shown")
    p.add_argument("--llama-worker", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--threads", type=int, default=0, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.llama_worker:
        llama_worker(args)
        return
    threads = len(args.cores.split(","))
    contexts = [int(c) for c in args.contexts.split(",")]

    benches = []
    for spec in args.bench or [os.path.join(root, "build/release/bench/smollm_bench")]:
        label, _, path = spec.rpartition("=")
        benches.append((label or "ours", path))

    def run_ours(path):
        text = subprocess.run(
            ["taskset", "-c", args.cores, path, "--benchmark_format=json",
             "--benchmark_filter=BM_Decode/context:(" + "|".join(map(str, contexts)) + ")/"],
            check=True, capture_output=True, text=True).stdout
        return {int(b["name"].split("context:")[1].split("/")[0]): b
                for b in json.loads(text)["benchmarks"]}

    def run_llama():
        out = subprocess.run(
            ["taskset", "-c", args.cores, sys.executable, os.path.abspath(__file__),
             "--llama-worker", "--threads", str(threads), "--model", args.model,
             "--tokenizer", args.tokenizer, "--contexts", args.contexts],
            check=True, capture_output=True, text=True).stdout
        ref = json.loads(out.strip().splitlines()[-1])
        return ref["version"], {c: max(ref["plain"][str(c)], ref["flash"][str(c)])
                                for c in contexts}, ref

    rounds = []  # per round: {label: {context: counters}}, llama {context: tokens/s}
    version = "?"
    for r in range(args.rounds):
        ours = {}
        # Our benchmarks and llama.cpp take turns: ours, llama.cpp, the next of ours, ...
        for label, path in benches:
            ours[label] = run_ours(path)
        version, llama, raw = run_llama()
        rounds.append((ours, llama))
        print(f"round {r + 1}: " + "; ".join(
            f"{c}: " + " ".join(f"{label} {ours[label][c]['tokens_per_s']:.1f} "
                                f"({ours[label][c]['fraction_of_floor']:.2f} of "
                                f"{ours[label][c]['read_GB_per_s']:.0f} GB/s)"
                                for label, _ in benches) +
            f" llama {raw['plain'][str(c)]:.1f}/{raw['flash'][str(c)]:.1f}"
            for c in contexts), flush=True)

    def med(values):
        return statistics.median(values)

    print(f"decode, {threads} threads on cores {args.cores}, llama-cpp-python {version}, "
          f"medians of {args.rounds} interleaved round(s)")
    head = f"{'context':>8}"
    for label, _ in benches:
        head += (f" {label + ' t/s':>10} {'ms/tok':>7} {'/floor':>7} {'/copy':>6}"
                 f" {'/llama':>7}")
    print(head + f" {'llama t/s':>10} {'ms/tok':>7} {'floor t/s':>10} {'read GB/s':>10}")
    for ctx in contexts:
        llama = med([lm[ctx] for _, lm in rounds])
        line = f"{ctx:>8}"
        for label, _ in benches:
            tps = med([o[label][ctx]["tokens_per_s"] for o, _ in rounds])
            line += (f" {tps:>10.1f} {1e3 / tps:>7.2f}"
                     f" {med([o[label][ctx]['fraction_of_floor'] for o, _ in rounds]):>7.2f}"
                     f" {med([o[label][ctx]['fraction_of_copy_floor'] for o, _ in rounds]):>6.2f}"
                     f" {med([o[label][ctx]['tokens_per_s'] / lm[ctx] for o, lm in rounds]):>7.2f}")
        last = benches[-1][0]
        floor = med([o[last][ctx]["floor_tokens_per_s"] for o, _ in rounds])
        read = med([o[last][ctx]["read_GB_per_s"] for o, _ in rounds])
        print(line + f" {llama:>10.1f} {1e3 / llama:>7.2f} {floor:>10.1f} {read:>10.1f}")


if __name__ == "__main__":
    main()
