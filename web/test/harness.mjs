// What the page's tests and benchmark share: a static file server on
// 127.0.0.1 for web/dist, Debian's Chromium driven headless, and the native
// programs run on the same files for comparison.
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const repository = resolve(import.meta.dirname, '../..');
export const dist = join(repository, 'web/dist');
export const elections = join(repository, 'tests/data/elections');
export const fixtures = join(repository, 'web/test/files');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// Serves `root` read-only; every request it answers is recorded.
export async function startServer(root = dist) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root + '/')) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/`;
  return { url, requests, close: () => new Promise((done) => server.close(done)) };
}

// Debian's Chromium, found on PATH, with a new empty profile.
export async function launchBrowser() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const profile = mkdtempSync(join(tmpdir(), 'panel-web-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    acceptDownloads: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page and waits until its programs are loaded.
export async function openPage(context, url) {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.locator('#engine-status', { hasText: 'Ready.' }).waitFor();
  return page;
}

export function nativeProgram(name) {
  return join(process.env.PANEL_NATIVE_BUILD ?? join(repository, 'build'), name);
}

// Runs the native programs as a user would in a folder holding a copy of
// `file`: panelconvert first for a ballot file, then panelpick and panelrank
// on one thread. Returns every file written and each program's stderr.
export function nativeCount(file, { seats } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'panel-web-native-'));
  try {
    const name = basename(file);
    copyFileSync(file, join(folder, name));
    const run = (program, args) => spawnSync(nativeProgram(program), args, { cwd: folder, encoding: 'buffer' });
    const result = { files: {}, stderr: {} };
    let dataName = name;
    if (/\.(blt|soi|soc|toi|toc|csv|tsv|json)$/i.test(name)) {
      dataName = name.replace(/\.[^.]*$/, '.txt');
      const converted = run('panelconvert', [...(seats ? ['--seats', String(seats)] : []), '-o', dataName, name]);
      result.stderr.panelconvert = converted.stderr.toString();
      if (converted.status !== 0) return result;
      result.files[dataName] = readFileSync(join(folder, dataName));
    }
    for (const [program, report] of [['panelpick', 'output.txt'], ['panelrank', 'output1.txt']]) {
      // The page's arguments, in its order: the audit report lists them.
      const audit = program === 'panelpick' ? ['--html', 'audit.html', '--dot', 'picture.dot'] : [];
      const counted = run(program, ['--threads', '1', '--quiet', '--report', report, '--json', `${program}.json`,
                                    ...audit, '--', dataName]);
      result.stderr[program] = counted.stderr.toString();
      if (counted.status !== 0) continue;
      for (const name of [report, `${program}.json`, ...(audit.length ? ['audit.html', 'picture.dot'] : [])]) {
        result.files[name] = readFileSync(join(folder, name));
      }
    }
    return result;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The native `panelconvert --check` on a copy of `file` in a folder of its own:
// its exit status and what it writes on standard output.
export function nativeCheck(file) {
  const folder = mkdtempSync(join(tmpdir(), 'panel-web-check-'));
  try {
    const name = basename(file);
    copyFileSync(file, join(folder, name));
    const checked = spawnSync(nativeProgram('panelconvert'), ['--check', name], { cwd: folder, encoding: 'utf8' });
    return { exit: checked.status, report: checked.stdout };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A report without its run-time line, a JSON result without its run time
// and the digests of the files that hold it, an audit report without its
// picture (the page draws it with the Graphviz build for the web): the only
// bytes that differ between the page's count and the console's.
export function withoutRunTime(name, bytes) {
  const text = bytes.toString('utf8');
  if (name.endsWith('.json')) {
    return text.replace(/"runtimeSeconds":[^,]*,/, '"runtimeSeconds":0,')
      .replace(/("path":"(?:[^"]*\/)?(?:output\.txt|audit\.html)","sha256":)"[0-9a-f]{64}"/g, '$1""');
  }
  if (name.endsWith('.html')) return text.replace(/<svg[^]*?<\/svg>/, '<svg></svg>');
  return text.replace(/^runtime=.*$/m, 'runtime=');
}
