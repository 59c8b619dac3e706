#!/usr/bin/env python3
"""The 100k mailbox's table: each figure a person waits for, its floor measured in the same run,
and its goal. Started by scripts/bench-mailbox.sh (which makes the Python it runs in, with
onnxruntime and llama-cpp-python); every step is pinned to the same cores (four, or two where
only two are set aside for measuring) and runs in turn:

  1. scripts/mailbox-run.sh: the development cloud grows its demo mailbox, the release
     application signs in, syncs it, is left alone with the window open, and starts again
     BENCH_MAILBOX_STARTS times; after those starts, a bare Qt Quick window program
     (bench/bare_window_start) as many times, reading what the application's start read;
  2. first_sync_bench: the same size of sync in-process, beside bare SQLite/FTS5 writes of the
     same rows (its floor);
  3. command_palette_bench PaletteMeaningSearchAsYouType: each key of typed questions settled,
     with the cross-encoder and without;
  4. bench/desktop/ai/embed_side_by_side.py: our embedder and onnxruntime float and int8 on one
     core, on the demo mailbox's chunks;
  5. semantic_recall_bench with the chat model: the chat's question to its first streamed piece
     through the chat's own path (retrieval, reranking, prompt, prefill);
  6. smollm_bench: the prefill rate on two threads;
  7. bench/inference/decode_vs_llama_cpp.py: decode at 1,000 tokens on two threads, beside
     llama.cpp and the read-bandwidth floor.

The load average is printed before each step: the machine may be shared.
"""

import datetime
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_list(spec):
    out = []
    for part in spec.split(","):
        lo, _, hi = part.partition("-")
        out.extend(range(int(lo), int(hi or lo) + 1))
    return out


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Run:
    def __init__(self, build):
        self.build = build
        self.cores = os.environ.get("BENCH_MAILBOX_CORES", "0-3")
        cpus = cpu_list(self.cores)
        if len(cpus) not in (2, 4):
            sys.exit(f"bench-mailbox: BENCH_MAILBOX_CORES={self.cores} is not four or two cores")
        self.core_count = len(cpus)
        self.one_core = str(cpus[0])
        self.two_cores = f"{cpus[0]},{cpus[1]}"
        self.messages = int(os.environ.get("BENCH_MAILBOX_MESSAGES", "100000"))
        self.starts = int(os.environ.get("BENCH_MAILBOX_STARTS", "15"))
        stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        self.out = os.path.join(build, "bench-mailbox", stamp)
        os.makedirs(self.out)
        models = os.environ.get("CORVANTA_MODEL_CACHE_DIR", os.path.join(ROOT, "build", "models"))
        self.models = models
        self.embed_dir = self.model_dir("all-MiniLM-L6-v2-")
        self.rerank_dir = self.model_dir("ms-marco-MiniLM-L6-v2-")
        self.chat_gguf = os.path.join(models, "llm", "smollm2-360m-q8",
                                      "SmolLM2-360M-Instruct-Q8_0.gguf")
        if not os.path.exists(self.chat_gguf):
            sys.exit(f"bench-mailbox: no chat model at {self.chat_gguf} (`ctest -R "
                     "inference_smollm` in a test build fetches and converts it)")
        # Where the measuring cores are shared with other people's runs: each step holds this
        # lock while it runs, and lets go of it between steps.
        self.lock = os.environ.get("BENCH_MAILBOX_LOCK", "")
        self.loads = []

    def model_dir(self, prefix):
        found = sorted(glob.glob(os.path.join(self.models, prefix + "*")))
        if not found:
            sys.exit(f"bench-mailbox: no {prefix}* in {self.models} (the test fixtures fetch it)")
        return found[0]

    def step(self, name, command, env=None, cores=None):
        """Runs `command` pinned to `cores` (all of them by default); its output into
        OUT/name.txt."""
        if self.lock:
            command = ["flock", self.lock, "taskset", "-c", cores or self.cores] + command
        else:
            command = ["taskset", "-c", cores or self.cores] + command
        self.loads.append((name, load()))
        print(f"bench-mailbox: {name} (load average {load()})", file=sys.stderr, flush=True)
        path = os.path.join(self.out, name + ".txt")
        started = time.monotonic()
        with open(path, "w") as f:
            status = subprocess.run(command, cwd=ROOT,
                                    env={**os.environ, **(env or {})}, stdout=f,
                                    stderr=subprocess.STDOUT).returncode
        with open(path) as f:
            text = f.read()
        if status != 0:
            sys.exit(f"bench-mailbox: {name} failed ({status}); its output is in {path}")
        print(f"bench-mailbox: {name} took {time.monotonic() - started:.0f} s", file=sys.stderr,
              flush=True)
        return text

    def bench(self, name, program, bench_filter, env=None, cores=None):
        """A Google Benchmark program's counters of its one matching benchmark."""
        json_path = os.path.join(self.out, name + ".json")
        self.step(name, [os.path.join(self.build, "bench", program),
                         "--benchmark_filter=" + bench_filter, "--benchmark_out=" + json_path,
                         "--benchmark_out_format=json"], env, cores)
        with open(json_path) as f:
            rows = [b for b in json.load(f)["benchmarks"] if b.get("run_type") != "aggregate"]
        if not rows or any("error_message" in b for b in rows):
            sys.exit(f"bench-mailbox: {name} measured nothing; see {json_path}")
        return rows


def number(pattern, text, what):
    m = re.search(pattern, text)
    if not m:
        sys.exit(f"bench-mailbox: no {what} in the output (/{pattern}/)")
    return float(m.group(1).replace(",", ""))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    run = Run(build)
    offscreen = {"QT_QPA_PLATFORM": "offscreen"}
    hub = {"CORVANTA_HUB_MINILM_DIR": run.embed_dir, "CORVANTA_HUB_RERANKER_DIR": run.rerank_dir}

    # 1. The real application over the development cloud's grown mailbox.
    mailbox = run.step("mailbox-run", [os.path.join(ROOT, "scripts", "mailbox-run.sh"), build,
                                       str(run.messages), os.path.join(run.out, "mailbox")],
                       {"MAILBOX_MODELS": run.models, "MAILBOX_SECOND_STARTS": str(run.starts),
                        "MAILBOX_START_FLOOR": os.path.join(build, "bench", "bare_window_start")})
    starts = re.search(r"second starts to ready: min ([\d.]+) median ([\d.]+) max ([\d.]+)",
                       mailbox)
    floor_starts = re.search(r"start floor, .*?: min ([\d.]+) median ([\d.]+) max ([\d.]+)",
                             mailbox)
    if not starts or not floor_starts:
        sys.exit("bench-mailbox: the starts' figures are missing from mailbox-run's output")
    synced = re.search(r"first sync: (\d+) messages in ([\d.]+) s \((\d+) msg/s\); written (\d+) "
                       r"MB; the largest file it keeps \(.*\) (\d+) MB", mailbox)
    if not synced:
        sys.exit("bench-mailbox: no first sync in mailbox-run's output")
    sync_rate = float(synced.group(3))
    sync_ratio = float(synced.group(4)) / max(1.0, float(synced.group(5)))
    body = re.search(r"body index: (caught up ([\d.]+) s after the first sync|not caught up.*)",
                     mailbox)
    resident = number(r"resident memory after the first sync: (\d+) MB", mailbox, "memory")
    present = number(r"present, nothing changing on screen: ([\d.]+) cores", mailbox,
                     "present cores")

    # 2. The sync's floor: the same rows through bare SQLite and FTS5.
    sync = run.bench("first_sync_bench", "first_sync_bench", "FirstSyncThroughTheDrain",
                     {"CORVANTA_BENCH_MESSAGES": str(run.messages)})
    floor_rate = statistics.median(b["floor_msg_per_s"] for b in sync)
    floor_ratio = statistics.median(b["floor_write_ratio"] for b in sync)
    bench_rate = statistics.median(b["msg_per_s"] for b in sync)

    # 3. The palette.
    palette = run.bench("command_palette_bench", "command_palette_bench",
                        "PaletteMeaningSearchAsYouType", {**offscreen, **hub})[0]

    # 4. Embedding, on one core.
    embed = run.step("embed_side_by_side", [sys.executable, os.path.join(
        ROOT, "bench", "desktop", "ai", "embed_side_by_side.py"), build, run.one_core],
        cores=run.one_core)

    def rates(label):
        line = re.search(r"^" + re.escape(label) + r" ([\d., ]+) texts/s", embed, re.M)
        if not line:
            sys.exit(f"bench-mailbox: no \"{label}\" rates from embed_side_by_side")
        return statistics.median(float(v) for v in line.group(1).split(","))
    ours_rate, float_rate, int8_rate = rates("ours:"), rates("onnxruntime:"), rates(
        "onnxruntime int8:")
    seed = re.search(r"^(\d+) texts of the demo mailbox \((\d+) messages\)", embed, re.M)
    if not seed or int(seed.group(2)) == 0:
        sys.exit("bench-mailbox: embed_side_by_side names no texts and messages (embed_texts_bench"
                 " gives the seed's messages as its \"messages\" counter)")
    chunks_per_message = int(seed.group(1)) / int(seed.group(2))

    # 5. The chat's first token through its own path, with the chat model on all the cores.
    recall = run.bench("semantic_recall_bench", "semantic_recall_bench",
                       "BM_SemanticRecallDemoMailbox",
                       {**offscreen, **hub, "CORVANTA_CHAT_GGUF": run.chat_gguf})[0]

    # 6. and 7. The language model on two threads.
    prefill = run.bench("smollm_bench_prefill", "smollm_bench",
                        "BM_TimeToFirstToken/prompt_tokens:1000",
                        {"CORVANTA_CHAT_GGUF": run.chat_gguf}, run.two_cores)[0]
    decode = run.step("decode_vs_llama_cpp", [sys.executable, os.path.join(
        ROOT, "bench", "inference", "decode_vs_llama_cpp.py"), "--cores", run.two_cores,
        "--contexts", "1000", "--bench", os.path.join(build, "bench", "smollm_bench"),
        "--model", run.chat_gguf, "--tokenizer",
        os.path.join(os.path.dirname(run.chat_gguf), "tokenizer.json")], cores=run.two_cores)
    row = re.search(r"^\s+1000\s+([\d.]+)\s+[\d.]+\s+([\d.]+)\s+[\d.]+\s+([\d.]+)\s+([\d.]+)\s+"
                    r"[\d.]+\s+([\d.]+)\s+([\d.]+)", decode, re.M)
    if not row:
        sys.exit("bench-mailbox: no decode row at 1000 tokens from decode_vs_llama_cpp")
    decode_tps, decode_of_floor, _, llama_tps, floor_tps, read_gbs = map(float, row.groups())

    lines = []

    def add(what, measured, floor, goal):
        lines.append((what, measured, floor, goal))

    add(f"second start to ready ({run.starts} starts)",
        f"min {starts.group(1)} s, median {starts.group(2)} s, max {starts.group(3)} s",
        f"bare Qt Quick window reading the same bytes: median {floor_starts.group(2)} s "
        f"(min {floor_starts.group(1)}, max {floor_starts.group(3)})",
        "<= 1 s median, <= 1.5 s max")
    add("palette, each key settled, meaning search on",
        f"median {palette['settled_p50_ms']:.0f} ms (min {palette['settled_min_ms']:.0f}, max "
        f"{palette['settled_max_ms']:.0f}); first rows median {palette['first_rows_p50_ms']:.0f} ms; "
        f"from the key, with the palette's pause: median {palette['waited_p50_ms']:.0f} ms (max "
        f"{palette['waited_max_ms']:.0f}); from the last key of a question typed at a key every "
        f"120 ms: median {palette['typed_p50_ms']:.0f} ms (max {palette['typed_max_ms']:.0f}); "
        f"the same to the last change of the rows: median {palette['rows_waited_p50_ms']:.0f} ms "
        f"(max {palette['rows_waited_max_ms']:.0f}), typed median "
        f"{palette['rows_typed_p50_ms']:.0f} ms (max {palette['rows_typed_max_ms']:.0f}), "
        f"{palette['rows_unchanged_share']:.0%} of the keys' rows changed by no search",
        f"without the cross-encoder: median {palette['plain_p50_ms']:.0f} ms (min "
        f"{palette['plain_min_ms']:.0f}, max {palette['plain_max_ms']:.0f})", "<= 250 ms")
    # The whole mailbox's chunks at the demo seed's chunks a message, at four times one core (the
    # away pace's goal is on four cores).
    chunks = run.messages * chunks_per_message
    away = (f"{ours_rate:.1f} texts/s on one core; {chunks:,.0f} chunks ({chunks_per_message:.2f}"
            f" a message): {chunks / (4 * ours_rate) / 60:.0f} min at 4x one core")
    add("whole mailbox embedded while away", away,
        f"onnxruntime on one core: float {float_rate:.1f} texts/s (ours {ours_rate / float_rate:.2f}"
        f" of it), int8 {int8_rate:.1f} texts/s ({ours_rate / int8_rate:.2f})",
        "<= 30 min on 4 cores")
    add("... while present (nothing changing on screen)", f"{present:.3f} cores", "-",
        "<= 0.15 cores")
    add("resident memory after the first sync", f"{resident:.0f} MB", "-", "<= 500 MB")
    # With MAILBOX_CHAT_MODELS set, the last start asks the Assistant MAILBOX_CONVERSATIONS
    # questions and waits for the idle model's unload (20 minutes or more).
    with_model = re.search(r"resident memory with the chat model \(its first answer ended\): "
                           r"(\d+ MB)", mailbox)
    after_chats = re.search(r"resident memory after (\d+) conversations: (\d+ MB)", mailbox)
    idle = re.search(r"resident memory once the idle model was freed \(([\d.]+) s after the last "
                     r"answer\): (\d+ MB)|(the idle model was not freed within \d+ s)", mailbox)
    add("resident memory with the chat model",
        with_model.group(1) if with_model else "not measured (MAILBOX_CHAT_MODELS)", "-",
        "<= 1.0 GB")
    if after_chats and idle:
        freed = (f"{idle.group(2)} once the idle model was freed ({idle.group(1)} s after the "
                 f"last answer)" if idle.group(2) else idle.group(3))
        add(f"resident memory after {after_chats.group(1)} conversations",
            f"{after_chats.group(2)}; {freed}", "-", "<= 600 MB once the model is idle")
    else:
        add("resident memory after 50 conversations", "not measured (MAILBOX_CHAT_MODELS)", "-",
            "<= 600 MB once the model is idle")
    if body and body.group(2):
        searchable = f"{body.group(2)} s after the first sync"
    else:
        searchable = body.group(1) if body else "no figure"
    add("bodies searchable after the first sync", searchable, "- (20k: 13 s earlier)", "<= 30 s")
    add(f"chat, question -> first token (the chat's path, {run.core_count} cores)",
        f"median {recall['chat_first_token_ms'] / 1e3:.2f} s (retrieval "
        f"{recall['chat_retrieval_ms']:.0f} ms of it)",
        f"prefill on 2 threads {prefill['prefill_tokens_per_s']:.0f} tokens/s (1000-token prompt "
        f"{prefill['ttft_ms']:.0f} ms)", "<= 2.5 s on 4 cores")
    add("decode at 1,000 tokens, 2 threads",
        f"{decode_tps:.1f} tokens/s, {decode_of_floor:.2f} of the floor",
        f"read bandwidth {read_gbs:.1f} GB/s: {floor_tps:.1f} tokens/s; llama.cpp {llama_tps:.1f} "
        f"tokens/s", ">= 0.8 of the floor")
    add("first sync (the application)",
        f"{sync_rate:.0f} msg/s ({sync_rate / floor_rate:.2f} of the floor); written {sync_ratio:.1f}"
        f" bytes a file byte",
        f"bare SQLite/FTS5: {floor_rate:.0f} msg/s, {floor_ratio:.1f} bytes a file byte (the "
        f"in-process sync beside it: {bench_rate:.0f} msg/s)", ">= 0.9 of the floor; bytes <= 10x")

    with open("/proc/cpuinfo") as f:
        model = re.search(r"model name\s*:\s*(.*)", f.read())
    out = [f"bench-mailbox {datetime.date.today().isoformat()}, {run.messages:,} messages, cores "
           f"{run.cores} (two-thread rows {run.two_cores}, one-core rows {run.one_core}), "
           f"{model.group(1) if model else '?'}, {os.cpu_count()} cores",
           "load average before each step: " + "; ".join(f"{n} {l}" for n, l in run.loads),
           f"load average at the end: {load()}", "",
           "| What a person waits for | Measured | Floor (same run) | Goal |", "|---|---|---|---|"]
    out += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in lines]
    out += ["", f"palette rows' quality (semantic_recall_bench): precision shown "
            f"{recall.get('precision_shown', float('nan')):.3f}, fused "
            f"{recall.get('precision_fused', float('nan')):.3f}; pairs reranked a key "
            f"{palette.get('pairs_per_key', float('nan')):.1f}",
            f"outputs in {run.out}"]
    text = "\n".join(out)
    with open(os.path.join(run.out, "table.md"), "w") as f:
        f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
