// Drives an MCP server through the official SDK client, for the tests.
//
//   node client.mjs <plan.json>
//
// The plan names the transport and the tool calls:
//   {"transport": "stdio", "command": "/path/corvanta-mcp-bridge", "args": [], "env": {...},
//    "calls": [{"name": "tasks.list", "arguments": {}}, ...]}
//   {"transport": "http", "url": "http://127.0.0.1:47321/mcp", "token": "...", "calls": [...]}
// It prints one JSON object on standard output: the server's name, version and title, the
// listed tool names in order, and per call whether it was an error and its first text. A
// protocol failure prints {"error": text} and exits with 1.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));

function transportFor(plan) {
  if (plan.transport === "stdio") {
    return new StdioClientTransport({
      command: plan.command,
      args: plan.args ?? [],
      env: { ...process.env, ...(plan.env ?? {}) },
      stderr: "inherit",
    });
  }
  if (plan.transport === "http") {
    const headers = plan.token ? { Authorization: `Bearer ${plan.token}` } : {};
    return new StreamableHTTPClientTransport(new URL(plan.url), { requestInit: { headers } });
  }
  throw new Error(`unknown transport ${plan.transport}`);
}

const client = new Client({ name: "corvanta-sdk-test", version: "1.0.0" });
try {
  await client.connect(transportFor(plan));
  const info = client.getServerVersion() ?? {};
  const listed = await client.listTools();
  const results = [];
  for (const call of plan.calls ?? []) {
    const answer = await client.callTool({ name: call.name, arguments: call.arguments ?? {} });
    const first = (answer.content ?? []).find((c) => c.type === "text");
    results.push({ name: call.name, isError: answer.isError === true, text: first ? first.text : "" });
  }
  process.stdout.write(
    JSON.stringify({
      server: { name: info.name, version: info.version, title: info.title },
      tools: listed.tools.map((t) => t.name),
      results,
    }) + "\n",
  );
  await client.close();
} catch (e) {
  process.stdout.write(JSON.stringify({ error: String(e?.message ?? e) }) + "\n");
  await client.close().catch(() => {});
  process.exit(1);
}
