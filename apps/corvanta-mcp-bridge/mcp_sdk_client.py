"""Drives an MCP server through the official MCP Python SDK client, for the tests.

    python mcp_sdk_client.py <plan.json>

The plan names the transport and the tool calls:
    {"transport": "stdio", "command": "/path/corvanta-mcp-bridge", "args": [], "env": {...},
     "environment": "client" (optional), "calls": [{"name": "tasks.list", "arguments": {}}, ...]}
    {"transport": "http", "url": "http://127.0.0.1:47321/mcp", "token": "...", "calls": [...]}

It prints one JSON object on standard output: the server's name, version and title, the listed
tools in order (name and input schema), and per call whether it was an error, its first text and
its structured content (or the JSON-RPC error that answered it). A failure of the protocol (a JSON-RPC error answer, a refused
connection) prints {"error": text, "code": number or null} and exits with 1. The client connects
as any current SDK client does (its default negotiation), so what it meets is what an AI client
meets.
"""

from __future__ import annotations

import json
import os
import sys
from typing import Any

import anyio
import httpx2
from mcp import Client, MCPError, StdioServerParameters
from mcp.types import Implementation


def transport_for(plan: dict[str, Any]) -> tuple[Any, dict[str, Any]]:
    """The server argument of `Client` for the plan, and any extra keyword arguments."""
    if plan.get("transport") == "stdio":
        # "environment": "client" starts the bridge as an AI client does, with only what the SDK
        # passes on by itself (HOME, LOGNAME, PATH, SHELL, TERM, USER) and the plan's "env";
        # otherwise this process's whole environment goes on as well.
        if plan.get("environment") == "client":
            env = dict(plan.get("env") or {})
        else:
            env = dict(os.environ)
            env.update(plan.get("env") or {})
        return StdioServerParameters(command=plan["command"], args=plan.get("args") or [], env=env), {}
    if plan.get("transport") == "http":
        token = plan.get("token")
        headers = {"Authorization": f"Bearer {token}"} if token else {}
        return plan["url"], {"auth": _Headers(headers)}
    raise ValueError(f"unknown transport {plan.get('transport')!r}")


class _Headers(httpx2.Auth):
    """Adds fixed headers (the bearer token) to every request of the HTTP transport."""

    def __init__(self, headers: dict[str, str]) -> None:
        self._headers = headers

    def auth_flow(self, request: httpx2.Request):  # type: ignore[override]
        for key, value in self._headers.items():
            request.headers[key] = value
        yield request


def first_text(content: list[Any]) -> str:
    for block in content or []:
        if getattr(block, "type", None) == "text":
            return block.text
    return ""


async def run(plan: dict[str, Any]) -> dict[str, Any]:
    server, extra = transport_for(plan)
    client_info = Implementation(name="corvanta-sdk-test", version="1.0.0")
    async with Client(server, client_info=client_info, **extra) as client:
        info = client.server_info
        listed = await client.list_tools()
        results = []
        for call in plan.get("calls") or []:
            try:
                answer = await client.call_tool(call["name"], call.get("arguments") or {})
            except MCPError as error:
                # A call the server answered with a JSON-RPC error rather than a tool result.
                results.append({"name": call["name"], "rpcError": {"code": error.code, "message": error.message}})
                continue
            results.append(
                {
                    "name": call["name"],
                    "isError": bool(answer.is_error),
                    "text": first_text(answer.content),
                    "structured": answer.structured_content,
                }
            )
        return {
            "server": {
                "name": info.name if info else None,
                "version": info.version if info else None,
                "title": getattr(info, "title", None) if info else None,
            },
            "protocolVersion": client.protocol_version,
            "tools": [{"name": t.name, "inputSchema": t.input_schema} for t in listed.tools],
            "results": results,
        }


def protocol_error(error: BaseException) -> MCPError | None:
    """The JSON-RPC error inside what the client raised, if it was one."""
    if isinstance(error, MCPError):
        return error
    if isinstance(error, BaseExceptionGroup):
        for inner in error.exceptions:
            found = protocol_error(inner)
            if found is not None:
                return found
    cause = error.__cause__ or error.__context__
    return protocol_error(cause) if cause is not None else None


def describe(error: BaseException) -> str:
    if isinstance(error, BaseExceptionGroup):
        return "; ".join(describe(e) for e in error.exceptions)
    return str(error) or type(error).__name__


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        plan = json.load(f)
    try:
        output = anyio.run(run, plan)
    except Exception as error:  # noqa: BLE001 - every failure is reported to the test as data
        found = protocol_error(error)
        report = {
            "error": found.message if found is not None else describe(error),
            "code": found.code if found is not None else None,
        }
        sys.stdout.write(json.dumps(report) + "\n")
        return 1
    sys.stdout.write(json.dumps(output) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
