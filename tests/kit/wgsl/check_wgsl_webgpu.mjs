// Compiles WGSL shaders with Chromium's own WGSL compiler, through WebGPU in
// headless Chromium driven over its DevTools pipe (no network, no packages).
//
//   node check_wgsl_webgpu.mjs CHROMIUM PROFILE_FOLDER PAGE.html SHADER.wgsl [SHADER.wgsl ...]
//
// PAGE.html is any local page (WebGPU needs a page of its own origin). Prints
// one line per shader that does not compile. Status 0 when all compile, 1
// when any does not, 77 when Chromium gives no WebGPU adapter.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";

const [chromium, profile, page, ...shaders] = process.argv.slice(2);
const browser = spawn(chromium, ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
    "--enable-unsafe-webgpu", "--remote-debugging-pipe", "about:blank"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
const exited = new Promise((resolve) => browser.on("exit", resolve));

// The DevTools protocol over the pipe: JSON messages ended by a NUL byte.
let received = "";
let nextId = 1;
const waiting = new Map();
let loaded = null;  // resolves at the page's load event
browser.stdio[4].on("data", (chunk) => {
    received += chunk.toString();
    for (let end = received.indexOf("\0"); end >= 0; end = received.indexOf("\0")) {
        const message = JSON.parse(received.slice(0, end));
        received = received.slice(end + 1);
        if (waiting.has(message.id)) {
            waiting.get(message.id)(message);
            waiting.delete(message.id);
        } else if (message.method === "Page.loadEventFired" && loaded) {
            loaded();
        }
    }
});
function send(method, params, sessionId) {
    const id = nextId++;
    browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve) => waiting.set(id, resolve));
}
async function finish(status) {
    browser.kill();
    await exited;
    process.exit(status);
}

const target = await send("Target.createTarget", { url: "about:blank" });
const session = await send("Target.attachToTarget", { targetId: target.result.targetId, flatten: true });
const sessionId = session.result.sessionId;
await send("Page.enable", {}, sessionId);
const pageLoaded = new Promise((resolve) => { loaded = resolve; });
await send("Page.navigate", { url: `file://${page}` }, sessionId);
await pageLoaded;
const expression = `(async () => {
    const adapter = navigator.gpu && await navigator.gpu.requestAdapter();
    if (!adapter) return null;
    const device = await adapter.requestDevice();
    const results = [];
    for (const code of ${JSON.stringify(shaders.map((file) => readFileSync(file, "utf8")))}) {
        const info = await device.createShaderModule({ code }).getCompilationInfo();
        results.push(info.messages.filter((m) => m.type === "error").map((m) => m.lineNum + ": " + m.message));
    }
    return results;
})()`;
const reply = await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId);
const results = reply.result?.result?.value;
if (results === null) {
    console.log("no WebGPU adapter");
    await finish(77);
}
if (!Array.isArray(results)) {
    console.log(`evaluation failed: ${JSON.stringify(reply)}`);
    await finish(1);
}
let problems = 0;
results.forEach((errors, i) => {
    if (errors.length > 0) {
        console.log(`${shaders[i]}: ${errors.join("; ")}`);
        ++problems;
    }
});
await finish(problems === 0 ? 0 : 1);
