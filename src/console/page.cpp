#include "console/page.h"

#include <boost/beast/http/field.hpp>

namespace relay::us_container::console {

namespace http = boost::beast::http;

namespace {

// Every value from the host goes in through textContent, never as markup.
constexpr const char* pageHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>relay console</title>
<style nonce="@NONCE@">
:root { --fg: #1d2330; --muted: #5c6677; --line: #d9dee7; --bg: #f6f7f9; --accent: #2457c5; --bad: #b3261e; --good: #1e7b34; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.4 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
header { display: flex; align-items: baseline; gap: 1em; padding: 10px 18px; background: #fff; border-bottom: 1px solid var(--line); }
header h1 { font-size: 17px; margin: 0; }
#status { color: var(--muted); }
main { display: grid; grid-template-columns: minmax(0, 3fr) minmax(0, 2fr); gap: 14px; padding: 14px 18px; }
section { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: 10px 12px; min-width: 0; }
section h2 { font-size: 14px; margin: 0 0 8px; text-transform: uppercase; letter-spacing: .04em; color: var(--muted); }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 4px 6px; border-bottom: 1px solid var(--line); vertical-align: top; }
th { font-weight: 600; color: var(--muted); font-size: 12px; }
td.mono, .mono { font-family: ui-monospace, monospace; font-size: 12px; overflow-wrap: anywhere; }
.ACTIVE { color: var(--good); font-weight: 600; }
.pass { color: var(--good); } .fail { color: var(--bad); }
button { font: inherit; font-size: 12px; padding: 2px 8px; margin-right: 3px; border: 1px solid var(--line); border-radius: 4px; background: #fff; cursor: pointer; }
button:hover:not(:disabled) { border-color: var(--accent); color: var(--accent); }
button:disabled { opacity: .45; cursor: default; }
#graph { max-width: 100%; display: block; }
#live { list-style: none; margin: 0; padding: 0; max-height: 420px; overflow: auto; font-family: ui-monospace, monospace; font-size: 12px; }
#live li { padding: 2px 0; border-bottom: 1px dotted var(--line); overflow-wrap: anywhere; }
#live .kind { display: inline-block; min-width: 5em; color: var(--accent); }
#install { display: flex; gap: 6px; align-items: center; margin-top: 8px; }
#install input { font: 12px ui-monospace, monospace; padding: 2px 6px; width: 28em; max-width: 100%; border: 1px solid var(--line); border-radius: 4px; }
#outcome { min-height: 1.4em; color: var(--muted); }
#outcome.pass { color: var(--good); } #outcome.fail { color: var(--bad); }
.wide { grid-column: 1 / -1; }
@media (max-width: 1000px) { main { grid-template-columns: 1fr; } }
</style>
</head>
<body>
<header><h1>relay console</h1><span id="status">connecting</span></header>
<main>
<section class="wide"><h2>Bundles</h2>
<table id="bundles"><thead><tr><th>Id</th><th>Name</th><th>State</th><th>Component</th><th>Table</th><th>Actions</th></tr></thead><tbody></tbody></table>
<div id="install"><label for="install-name">Install from the bundle directory</label><input id="install-name" class="mono" maxlength="4096" placeholder="file name, e.g. libgreeter.so" autocomplete="off" spellcheck="false"><button id="install-button" disabled>install</button></div>
<div id="outcome"></div></section>
<section><h2>Services</h2>
<table id="services"><thead><tr><th>Id</th><th>Interfaces</th><th>Provider</th><th>Users</th><th>Held as</th></tr></thead><tbody></tbody></table></section>
<section><h2>Configurations</h2>
<table id="configurations"><thead><tr><th>Pid</th><th>Factory</th><th>Properties</th></tr></thead><tbody></tbody></table></section>
<section><h2>Live</h2><ul id="live"></ul></section>
<section class="wide"><h2>Graph</h2><img id="graph" alt="dependency graph"></section>
</main>
<script nonce="@NONCE@">
)html";

constexpr const char* pageScript = R"js('use strict';
const token = new URLSearchParams(location.hash.slice(1)).get('token') || '';
if (location.hash) history.replaceState(null, '', location.pathname);
const auth = token ? { Authorization: 'Bearer ' + token } : {};
let lastEventId = null;
let names = new Map();
let refreshTimer = null;

function el(tag, text, cls) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = String(text);
  if (cls) node.className = cls;
  return node;
}
function status(text) { document.getElementById('status').textContent = text; }

async function api(path, options) {
  const response = await fetch(path, Object.assign({ cache: 'no-store' }, options, { headers: Object.assign({}, auth, (options || {}).headers) }));
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return response;
}

// 200 is done, 409 failed with the reason, 202 still running after the console's bound.
function act(action, id, label) { return perform(action, { id }, action + ' ' + label); }
async function perform(action, body, what) {
  const outcome = document.getElementById('outcome');
  outcome.textContent = what + ' …';
  outcome.dataset.state = 'running';
  try {
    const response = await fetch('/api/actions/' + action, { method: 'POST', cache: 'no-store', headers: Object.assign({ 'Content-Type': 'application/json' }, auth), body: JSON.stringify(body) });
    const result = await response.json();
    const state = result.ok ? 'done' : result.running ? 'running' : 'failed';
    outcome.dataset.state = state;
    outcome.className = result.ok ? 'pass' : 'fail';
    outcome.textContent = what + ': ' + (result.ok ? 'done' : (result.running ? 'still running: ' : 'failed: ') + (result.reason || result.error || response.status)) +
      (result.records && result.records.length ? ' — ' + result.records.map(r => r.message).join(' | ') : '');
  } catch (error) { outcome.dataset.state = 'failed'; outcome.className = 'fail'; outcome.textContent = what + ': failed: ' + String(error); }
  scheduleRefresh();
}

function button(label, enabled, onClick) {
  const b = el('button', label, label);
  b.disabled = !enabled;
  b.addEventListener('click', onClick);
  return b;
}

function renderBundles(snapshot) {
  const body = document.querySelector('#bundles tbody');
  const rows = [];
  for (const b of snapshot.bundles) {
    const row = el('tr');
    row.dataset.name = b.symbolicName;
    row.appendChild(el('td', b.id));
    row.appendChild(el('td', b.symbolicName + ' ' + b.version, 'mono'));
    row.appendChild(el('td', b.state, b.state));
    row.appendChild(el('td', b.componentName === null ? '—' : b.componentName, 'mono'));
    const verdict = el('td', (b.filter.passes ? 'starts' : 'refused') + ' (' + b.filter.outcome + ')', b.filter.passes ? 'pass' : 'fail');
    row.appendChild(verdict);
    const actions = el('td');
    // Bundles are acted on by their id; the framework itself is not.
    const movable = b.id !== 0;
    const label = b.symbolicName;
    actions.appendChild(button('start', movable && b.state !== 'ACTIVE', () => act('start', b.id, label)));
    actions.appendChild(button('stop', movable && b.state === 'ACTIVE', () => act('stop', b.id, label)));
    actions.appendChild(button('restart', movable && b.state === 'ACTIVE', () => act('restart', b.id, label)));
    // The console refuses what the watcher owns (a watched file's bundle goes with its file), and says why.
    actions.appendChild(button('update', movable, () => act('update', b.id, label)));
    actions.appendChild(button('uninstall', movable, () => act('uninstall', b.id, label)));
    row.appendChild(actions);
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

function renderServices(snapshot) {
  const body = document.querySelector('#services tbody');
  const rows = [];
  for (const s of snapshot.services) {
    const row = el('tr');
    row.appendChild(el('td', s.id));
    row.appendChild(el('td', s.interfaces.join(', '), 'mono'));
    row.appendChild(el('td', names.get(s.bundle) || s.bundle, 'mono'));
    row.appendChild(el('td', s.usingBundles.map(id => names.get(id) || id).join(', '), 'mono'));
    row.appendChild(el('td', s.heldAs.join(', '), 'mono'));
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

async function renderConfigurations() {
  const body = document.querySelector('#configurations tbody');
  const result = await (await api('/api/configurations')).json();
  const rows = [];
  if (!result.available) {
    const row = el('tr');
    const cell = el('td', 'no ConfigurationAdmin service');
    cell.colSpan = 3;
    row.appendChild(cell);
    rows.push(row);
  }
  for (const c of result.configurations) {
    const row = el('tr');
    row.dataset.pid = c.pid;
    row.appendChild(el('td', c.pid, 'mono'));
    row.appendChild(el('td', c.factoryPid || '—', 'mono'));
    row.appendChild(el('td', JSON.stringify(c.properties), 'mono'));
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

let graphUrl = null;
async function renderGraph() {
  try {
    const blob = await (await api('/api/graph.svg')).blob();
    const image = document.getElementById('graph');
    const previous = graphUrl;
    graphUrl = URL.createObjectURL(blob);
    // The previous picture goes once the new one shows, so that no load under way is cut off.
    image.onload = () => { if (previous) URL.revokeObjectURL(previous); };
    image.src = graphUrl;
  } catch (error) { document.getElementById('graph').alt = String(error); }
}

async function refresh() {
  const response = await api('/api/snapshot');
  if (lastEventId === null) lastEventId = response.headers.get('Relay-Last-Event-Id');
  const snapshot = await response.json();
  names = new Map(snapshot.bundles.map(b => [b.id, b.symbolicName]));
  renderBundles(snapshot);
  renderServices(snapshot);
  renderConfigurations().catch(error => status(String(error)));
  renderGraph();
}
function scheduleRefresh() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => refresh().catch(error => status(String(error))), 100);
}

function describe(type, data) {
  if (type === 'watch') return data.event + ' ' + data.file + (data.name ? ' (' + data.name + ')' : '') + (data.reason ? ': ' + data.reason : '');
  if (type === 'log') return data.severity + ' ' + data.message;
  if (type === 'action') return data.action + ' ' + (data.name !== undefined ? data.name : data.id !== undefined ? data.id : '') + (data.ok ? ' done' : ' failed: ' + data.reason);
  if (type === 'missed') return 'events were missed; the tables were read again';
  return JSON.stringify(data);
}
function show(type, data) {
  const item = el('li');
  item.dataset.type = type;
  item.appendChild(el('span', type, 'kind'));
  item.appendChild(document.createTextNode(describe(type, data)));
  const live = document.getElementById('live');
  live.prepend(item);
  while (live.children.length > 300) live.lastChild.remove();
}
function dispatch(block) {
  let type = 'message', id = null, data = '';
  for (const line of block.split('\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    const field = line.slice(0, colon), value = line.slice(colon + 1).replace(/^ /, '');
    if (field === 'event') type = value; else if (field === 'id') id = value; else if (field === 'data') data += value;
  }
  if (id !== null) lastEventId = id;
  let parsed = {};
  try { parsed = JSON.parse(data || '{}'); } catch (error) { parsed = { text: data }; }
  show(type, parsed);
  if (type !== 'log') scheduleRefresh();
}

async function stream() {
  for (;;) {
    try {
      const headers = Object.assign({}, auth);
      if (lastEventId !== null) headers['Last-Event-ID'] = lastEventId;
      const response = await fetch('/api/events', { headers, cache: 'no-store' });
      if (!response.ok) throw new Error('events: ' + response.status);
      status('live');
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let pending = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        let end;
        while ((end = pending.indexOf('\n\n')) >= 0) {
          dispatch(pending.slice(0, end));
          pending = pending.slice(end + 2);
        }
      }
    } catch (error) { status('disconnected: ' + error.message); }
    status('reconnecting');
    await new Promise(resolve => setTimeout(resolve, 1000));
  }
}

// A file of the bundle directory, or a recorded name, installed and started as the shell's install does.
const installName = document.getElementById('install-name');
const installButton = document.getElementById('install-button');
installName.addEventListener('input', () => { installButton.disabled = installName.value === ''; });
installName.addEventListener('keydown', event => { if (event.key === 'Enter' && !installButton.disabled) installButton.click(); });
installButton.addEventListener('click', () => perform('start-named', { name: installName.value }, 'install ' + installName.value));

refresh().then(stream).catch(error => { status(String(error)); stream(); });
)js";

constexpr const char* pageTail = "</script>\n</body>\n</html>\n";

std::string withNonce(std::string text, const std::string& nonce) {
  const std::string mark = "@NONCE@";
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + nonce.size())) {
    text.replace(at, mark.size(), nonce);
  }
  return text;
}

} // namespace

Response pageResponse(const Request& request, const std::string& nonce) {
  auto response = makeResponse(request, http::status::ok, "text/html; charset=utf-8",
                               withNonce(std::string(pageHead) + pageScript + pageTail, nonce));
  response.set("Content-Security-Policy", "default-src 'none'; script-src 'nonce-" + nonce +
                                              "'; style-src 'nonce-" + nonce +
                                              "'; img-src blob:; connect-src 'self'; base-uri 'none'; "
                                              "form-action 'none'; frame-ancestors 'none'");
  return response;
}

} // namespace relay::us_container::console
