// Loads the console's page in Debian's headless Chromium, driven through the DevTools protocol:
// the tables fill; a watched bundle is stopped, started and restarted from the page, its file
// replaced by another build and the new bundle acted on, each step shown as done with its state and
// event; a bundle copied into the watched directory appears without a reload; markup stays text in
// every place the page writes a value from the host: a bundle's row, a service's row, a watch event
// and a log record. A page of another origin cannot embed an answer: its image of the graph is
// blocked. A watched bundle's uninstall is refused with the reason shown. Against a host without a
// watcher: an update of a bundle whose file was replaced runs the new build, an uninstall takes the
// bundle off the page, and a file of the directory installed by name shows active. With CONFIG_ADMIN
// (the ConfigurationAdmin bundle, started beside the framework), a configuration file of the watched
// folder shows in the configurations table, its markup as text, and a change of the file shows without
// a reload; without it, the table says there is none.
// Usage: node console_page_test.mjs HOST_BINARY EXAMPLE_BUNDLE_DIR MARKUP_BUNDLE MARKUP_SERVICE_BUNDLE
//        SCREENSHOT VERSIONED_BUILD_1 VERSIONED_BUILD_2 [CONFIG_ADMIN]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [hostBinary, bundleDir, markupBundle, markupServiceBundle, screenshot, build1, build2, configAdmin] =
  process.argv.slice(2);
const builds = [build1, build2];
const deadline = 30000;
const bundleMarkup = '<img src=x onerror=alert(1)>cs_markup';
const serviceMarkup = '<img src=x onerror=alert(2)>cs::Marked';
const fileMarkup = 'libex_welcome<img src=x onerror=alert(4)>.so';
const configMarkup = '<img src=x onerror=alert(5)>note';

function fail(message) {
  throw new Error(message);
}

function startHost(directory, watch = true) {
  const admin = configAdmin ? ['--framework-bundle', configAdmin] : [];
  const host = spawn(hostBinary, ['--bundles', directory, ...(watch ? ['--watch'] : []), '--console', '0', '--log', 'all', ...admin],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error('the host printed no URL:\n' + seen)), deadline);
    host.stderr.on('data', chunk => {
      seen += chunk;
      const found = /console at (http:\/\/\S+)/.exec(seen);
      if (found) {
        clearTimeout(timer);
        resolve({ host, url: found[1] });
      }
    });
    host.on('exit', code => reject(new Error('the host ended with ' + code + ':\n' + seen)));
  });
}

async function rowOf(page, name) {
  return page.waitForSelector(`#bundles tbody tr[data-name="${name}"]`, { timeout: deadline });
}

async function stateOf(page, name) {
  return page.$eval(`#bundles tbody tr[data-name="${name}"] td:nth-child(3)`, cell => cell.textContent);
}

async function waitForState(page, name, state) {
  await page.waitForFunction((n, s) => {
    const cell = document.querySelector(`#bundles tbody tr[data-name="${n}"] td:nth-child(3)`);
    return cell && cell.textContent === s;
  }, { timeout: deadline }, name, state);
}

// The tables are drawn anew on every change, so the button is found and clicked in one step of
// the page's own, where no redraw can come between.
async function click(page, name, action) {
  await page.waitForFunction((n, a) => {
    const button = document.querySelector(`#bundles tbody tr[data-name="${n}"] button.${a}`);
    if (!button || button.disabled) return false;
    button.click();
    return true;
  }, { timeout: deadline }, name, action);
}

// The outcome of the action described as `what`, once it is no longer running: [text, state].
async function outcomeOf(page, what) {
  await page.waitForFunction(text => {
    const outcome = document.getElementById('outcome');
    return outcome.textContent.startsWith(text) && outcome.dataset.state !== 'running';
  }, { timeout: deadline }, what + ':');
  return page.$eval('#outcome', node => [node.textContent, node.dataset.state]);
}

// A file replaced whole, as a deploy does: a loaded library is never rewritten in place.
function putFile(from, directory, name) {
  fs.copyFileSync(from, path.join(directory, '.' + name + '.part'));
  fs.renameSync(path.join(directory, '.' + name + '.part'), path.join(directory, name));
}

// What the code of the running builds put in their services' property "build", read by the page.
async function runningBuilds(page) {
  return page.evaluate(async () => (await (await api('/api/snapshot')).json()).services
    .filter(s => s.properties && s.properties.build !== undefined).map(s => s.properties.build));
}

// The browser reports each refused action's status (409) itself: up to `count` expected ones go.
function dropRefusals(problems, count) {
  for (let i = 0; i < count; ++i) {
    const at = problems.findIndex(text => text.includes('status of 409'));
    if (at >= 0) problems.splice(at, 1);
  }
}

async function waitForEvent(page, type, text) {
  await page.waitForFunction((t, x) => [...document.querySelectorAll(`#live li[data-type="${t}"]`)]
    .some(item => item.textContent.includes(x)), { timeout: deadline }, type, text);
}

if (!build1 || !build2) fail('two builds of the versioned bundle are needed: ' + builds.join(', '));
const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-console-page-'));
const plainDirectory = fs.mkdtempSync(path.join(os.tmpdir(), 'relay-console-plain-'));
let host = null;
let plainHost = null;
let browser = null;
try {
  for (const name of ['libex_greeter.so', 'libex_storage.so', 'libex_linux_tools.so']) {
    fs.copyFileSync(path.join(bundleDir, name), path.join(directory, name));
  }
  fs.copyFileSync(markupBundle, path.join(directory, path.basename(markupBundle)));
  fs.copyFileSync(markupServiceBundle, path.join(directory, path.basename(markupServiceBundle)));
  fs.mkdirSync(path.join(directory, 'config'), { mode: 0o755 });
  fs.writeFileSync(path.join(directory, 'config', 'relay.test.page.json'), JSON.stringify({ text: configMarkup }));
  const started = await startHost(directory);
  host = started.host;

  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  browser = await puppeteer.launch({
    executablePath: process.env.RELAY_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: asRoot ? ['--no-sandbox'] : [],
    defaultViewport: { width: 1360, height: 900 },
  });
  const page = await browser.newPage();
  const dialogs = [];
  page.on('dialog', dialog => { dialogs.push(dialog.message()); dialog.dismiss(); });
  const problems = [];
  page.on('console', message => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('requestfailed', request => problems.push('failed: ' + request.url()));
  const external = [];
  page.on('request', request => { if (!request.url().startsWith(new URL(started.url).origin) && !request.url().startsWith('blob:')) external.push(request.url()); });

  await page.goto(started.url, { waitUntil: 'load' });
  await rowOf(page, 'ex_greeter');
  await rowOf(page, 'ex_storage');
  if (await stateOf(page, 'ex_greeter') !== 'ACTIVE') fail('ex_greeter is not shown active');
  await page.waitForFunction(() => document.querySelectorAll('#services tbody tr').length > 0, { timeout: deadline });
  if (new URL(page.url()).hash !== '') fail('the token stays in the address bar');

  // The markup bundle's component name is shown as its characters, and nothing of it ran.
  await rowOf(page, 'cs_markup');
  const shown = await page.$eval('#bundles tbody tr[data-name="cs_markup"] td:nth-child(4)', cell => cell.textContent);
  if (shown !== bundleMarkup) fail('the markup name shows as ' + shown);
  if (await page.$('#bundles tbody img') !== null) fail('markup from a manifest became an element');

  // A service registered under an interface name that holds markup: its row shows the characters.
  await page.waitForFunction(text => [...document.querySelectorAll('#services tbody td')]
    .some(cell => cell.textContent === text), { timeout: deadline }, serviceMarkup);
  if (await page.$('#services tbody img') !== null) fail('markup from a service became an element');

  // The configurations: the file's, its markup as characters; or, without ConfigurationAdmin, none.
  if (configAdmin) {
    await page.waitForSelector('#configurations tbody tr[data-pid="relay.test.page"]', { timeout: deadline });
    const properties = await page.$eval('#configurations tbody tr[data-pid="relay.test.page"] td:nth-child(3)', cell => cell.textContent);
    if (properties !== JSON.stringify({ text: configMarkup })) fail('the configuration shows as ' + properties);
    if (await page.$('#configurations tbody img') !== null) fail('markup from a configuration became an element');
    fs.writeFileSync(path.join(directory, 'config', '.page.part'), JSON.stringify({ text: 'changed' }));
    fs.renameSync(path.join(directory, 'config', '.page.part'), path.join(directory, 'config', 'relay.test.page.json'));
    await waitForEvent(page, 'watch', 'updated config/relay.test.page.json (relay.test.page)');
    await page.waitForFunction(() => {
      const cell = document.querySelector('#configurations tbody tr[data-pid="relay.test.page"] td:nth-child(3)');
      return cell && cell.textContent === '{"text":"changed"}';
    }, { timeout: deadline });
  } else {
    await page.waitForFunction(() => [...document.querySelectorAll('#configurations tbody td')]
      .some(cell => cell.textContent === 'no ConfigurationAdmin service'), { timeout: deadline });
  }

  // Each action by the bundle's id, its outcome shown as done; a watched bundle stopped, started
  // and restarted from the page, then its file replaced: the update applies.
  const step = async (name, action, state) => {
    console.log('step: ' + action + ' ' + name);
    await click(page, name, action);
    await page.waitForFunction(text => {
      const outcome = document.getElementById('outcome');
      return outcome.textContent.startsWith(text) && outcome.dataset.state !== 'running';
    }, { timeout: deadline }, action + ' ' + name + ':');
    const outcome = await page.$eval('#outcome', node => node.textContent);
    if (!outcome.startsWith(action + ' ' + name + ': done')) fail('the page shows ' + outcome);
    await waitForEvent(page, 'action', action + ' ');
    await waitForState(page, name, state);
  };
  await step('cs_markup', 'stop', 'RESOLVED');
  await step('ex_greeter', 'restart', 'ACTIVE');
  await step('ex_storage', 'stop', 'RESOLVED');
  await step('ex_storage', 'start', 'ACTIVE');
  await step('ex_storage', 'restart', 'ACTIVE');
  // Another build under the watched file's name: the update applies, and the new bundle is acted on.
  console.log('step: update libex_storage.so');
  fs.copyFileSync(path.join(bundleDir, 'libex_welcome.so'), path.join(directory, '.libex_storage.so.part'));
  fs.renameSync(path.join(directory, '.libex_storage.so.part'), path.join(directory, 'libex_storage.so'));
  await waitForEvent(page, 'watch', 'updated libex_storage.so');
  await rowOf(page, 'ex_welcome');
  await waitForState(page, 'ex_welcome', 'ACTIVE');
  await step('ex_welcome', 'restart', 'ACTIVE');
  await step('ex_welcome', 'stop', 'RESOLVED');
  // An action that cannot hold is shown as failed, with the console's reason.
  const before = problems.length;
  await page.evaluate(() => act('stop', 999999, 'nothing'));
  // The browser reports the answer's status 409 itself; that one is expected.
  if (problems.length === before + 1 && problems[before].includes('status of 409')) problems.pop();
  const failed = await page.$eval('#outcome', node => [node.textContent, node.dataset.state]);
  if (!failed[0].startsWith('stop nothing: failed: ') || failed[1] !== 'failed') fail('a failed action shows as ' + failed);
  // The watcher owns a watched file's bundle: an update deploys the file's build through it, an
  // uninstall is refused with the reason, and the bundle runs on.
  await step('ex_greeter', 'update', 'ACTIVE');
  console.log('step: uninstall ex_greeter (watched)');
  await click(page, 'ex_greeter', 'uninstall');
  const refused = await outcomeOf(page, 'uninstall ex_greeter');
  if (!refused[0].startsWith('uninstall ex_greeter: failed: the watcher follows its file libex_greeter.so') ||
      refused[1] !== 'failed') {
    fail('a watched bundle\'s uninstall shows as ' + refused);
  }
  await waitForEvent(page, 'action', 'uninstall ');
  if (await stateOf(page, 'ex_greeter') !== 'ACTIVE') fail('the refused uninstall changed ex_greeter');

  // A bundle copied into the watched directory appears without a reload.
  const marker = await page.evaluate(() => { window.relayNoReload = 1; return window.relayNoReload; });
  fs.copyFileSync(path.join(bundleDir, 'libex_storage.so'), path.join(directory, '.libex_storage_again.so.part'));
  fs.renameSync(path.join(directory, '.libex_storage_again.so.part'), path.join(directory, 'libex_storage_again.so'));
  await rowOf(page, 'ex_storage');
  await waitForState(page, 'ex_storage', 'ACTIVE');
  await waitForEvent(page, 'watch', 'started libex_storage_again.so');
  // The other build goes with its file, and comes back under another.
  fs.unlinkSync(path.join(directory, 'libex_storage.so'));
  await waitForEvent(page, 'watch', 'removed libex_storage.so');
  // Its file's name holds markup, which the watch event and the watcher's log record show.
  fs.copyFileSync(path.join(bundleDir, 'libex_welcome.so'), path.join(directory, '.libex_welcome.so.part'));
  fs.renameSync(path.join(directory, '.libex_welcome.so.part'), path.join(directory, fileMarkup));
  await rowOf(page, 'ex_welcome');
  await waitForState(page, 'ex_welcome', 'ACTIVE');
  await waitForEvent(page, 'watch', 'started ' + fileMarkup);
  await waitForEvent(page, 'log', 'Watcher started bundle welcome from ' + fileMarkup);
  if (await page.evaluate(() => window.relayNoReload) !== marker) fail('the page was reloaded');
  await page.waitForFunction(() => document.getElementById('graph').naturalWidth > 0, { timeout: deadline });

  const made = await page.evaluate(() => ({
    images: document.querySelectorAll('img').length,
    handlers: document.querySelectorAll('[onerror]').length,
    scripts: document.querySelectorAll('script').length,
  }));
  if (made.images !== 1 || made.handlers !== 0 || made.scripts !== 1) {
    fail('markup from the host became elements: ' + JSON.stringify(made));
  }
  if (dialogs.length) fail('a dialog opened: ' + dialogs.join(', '));
  if (external.length) fail('the page loaded from elsewhere: ' + external.join(', '));
  // The watched uninstall's, and the failed stop's when it came after that check.
  dropRefusals(problems, 2);
  if (problems.length) fail('the page reported: ' + problems.join('\n'));
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  // Another localhost port's page showing the graph as an image: the browser blocks the answer.
  const graph = new URL('/api/graph.svg', started.url).href;
  const other = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<!doctype html><img id="graph" src="${graph}">`);
  });
  await new Promise(resolve => other.listen(0, '127.0.0.1', resolve));
  try {
    const foreign = await browser.newPage();
    const blocked = [];
    foreign.on('requestfailed', request => { if (request.url() === graph) blocked.push(request.failure().errorText); });
    await foreign.goto(`http://127.0.0.1:${other.address().port}/`, { waitUntil: 'load' });
    if (await foreign.$eval('#graph', image => image.naturalWidth) !== 0) fail('another origin showed the graph');
    if (!blocked.some(text => text.includes('ERR_BLOCKED_BY_RESPONSE'))) {
      fail('the graph was not blocked for another origin: ' + blocked.join(', '));
    }
  } finally {
    other.close();
  }

  // A host without a watcher: the page updates, uninstalls and installs its bundles.
  putFile(builds[0], plainDirectory, 'libwd_versioned.so');
  for (const name of ['libex_greeter.so', 'libex_welcome.so']) {
    fs.copyFileSync(path.join(bundleDir, name), path.join(plainDirectory, name));
  }
  const plain = await startHost(plainDirectory, false);
  plainHost = plain.host;
  const second = await browser.newPage();
  const secondProblems = [];
  second.on('console', message => { if (message.type() === 'error') secondProblems.push(message.text()); });
  second.on('requestfailed', request => secondProblems.push('failed: ' + request.url()));
  await second.goto(plain.url, { waitUntil: 'load' });
  await rowOf(second, 'wd_versioned');
  await waitForState(second, 'wd_versioned', 'ACTIVE');
  const firstBuilds = await runningBuilds(second);
  if (JSON.stringify(firstBuilds) !== '["v1"]') fail('the first build does not run: ' + firstBuilds);
  const firstId = await second.$eval('#bundles tbody tr[data-name="wd_versioned"] td:nth-child(1)', cell => cell.textContent);

  console.log('step: update wd_versioned (its file replaced)');
  putFile(builds[1], plainDirectory, 'libwd_versioned.so');
  await click(second, 'wd_versioned', 'update');
  const updated = await outcomeOf(second, 'update wd_versioned');
  if (!updated[0].startsWith('update wd_versioned: done') || updated[1] !== 'done') fail('the update shows as ' + updated);
  await waitForEvent(second, 'action', 'update ');
  await second.waitForFunction(() => {
    const cell = document.querySelector('#bundles tbody tr[data-name="wd_versioned"] td:nth-child(2)');
    return cell && cell.textContent === 'wd_versioned 2.0.0';
  }, { timeout: deadline });
  await waitForState(second, 'wd_versioned', 'ACTIVE');
  const newId = await second.$eval('#bundles tbody tr[data-name="wd_versioned"] td:nth-child(1)', cell => cell.textContent);
  if (newId === firstId) fail('the update kept bundle ' + firstId);
  const newBuilds = await runningBuilds(second);
  if (JSON.stringify(newBuilds) !== '["v2"]') fail('the new build does not run: ' + newBuilds);

  console.log('step: uninstall ex_welcome (not watched)');
  await click(second, 'ex_welcome', 'uninstall');
  const uninstalled = await outcomeOf(second, 'uninstall ex_welcome');
  if (!uninstalled[0].startsWith('uninstall ex_welcome: done') || uninstalled[1] !== 'done') {
    fail('the uninstall shows as ' + uninstalled);
  }
  await second.waitForFunction(() => document.querySelector('#bundles tbody tr[data-name="ex_welcome"]') === null &&
    document.querySelector('#bundles tbody tr[data-name="ex_greeter"]') !== null, { timeout: deadline });

  console.log('step: install libex_welcome.so by name');
  if (!await second.$eval('#install-button', node => node.disabled)) fail('install is offered without a name');
  await second.type('#install-name', 'libex_welcome.so');
  await second.click('#install-button');
  const installed = await outcomeOf(second, 'install libex_welcome.so');
  if (!installed[0].startsWith('install libex_welcome.so: done') || installed[1] !== 'done') {
    fail('the install shows as ' + installed);
  }
  await waitForEvent(second, 'action', 'start-named libex_welcome.so done');
  await rowOf(second, 'ex_welcome');
  await waitForState(second, 'ex_welcome', 'ACTIVE');
  // A name that is no file of the directory: refused, with the reason.
  await second.click('#install-name', { clickCount: 3 });
  await second.keyboard.press('Backspace');
  if (!await second.$eval('#install-button', node => node.disabled)) fail('install is offered once the name is cleared');
  await second.type('#install-name', 'libnothing_here.so');
  await second.keyboard.press('Enter');
  const missing = await outcomeOf(second, 'install libnothing_here.so');
  if (!missing[0].startsWith('install libnothing_here.so: failed: ') || missing[1] !== 'failed') {
    fail('an install of no file shows as ' + missing);
  }
  dropRefusals(secondProblems, 1);
  if (secondProblems.length) fail('the second page reported: ' + secondProblems.join('\n'));
  console.log('console page test passed');
} finally {
  if (browser) await browser.close();
  if (host) host.kill('SIGTERM');
  if (plainHost) plainHost.kill('SIGTERM');
  fs.rmSync(directory, { recursive: true, force: true });
  fs.rmSync(plainDirectory, { recursive: true, force: true });
}
