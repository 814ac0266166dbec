// The page's count against the native programs on one thread, on Meath 2002
// and ERS set 16: the best of a few runs of each, as a table for the README.
// Run by scripts/bench-web.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';

import { elections, launchBrowser, nativeProgram, openPage, startServer } from './harness.mjs';

const files = ['ireland-2002-meath.txt', 'ers-16.txt'];
const runs = Number(process.env.BENCH_RUNS ?? 3);

// Writes its report into a folder of its own, as a user's run would.
function nativeSeconds(program, file) {
  const folder = mkdtempSync(join(tmpdir(), 'panel-bench-'));
  try {
    const started = process.hrtime.bigint();
    const run = spawnSync(nativeProgram(program), ['--threads', '1', '--quiet', file], { cwd: folder });
    if (run.status !== 0) throw new Error(`${program} ${file}: ${run.stderr}`);
    return Number(process.hrtime.bigint() - started) / 1e9;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The page counts panelpick and panelrank side by side, one worker each; each
// program's own time is what its worker measured around its run.
async function pageSeconds(page, file) {
  await page.setInputFiles('#file', file);
  await page.locator('#election:not([hidden])').waitFor();
  const started = Date.now();
  await page.click('#count');
  await page.locator('#result:not([hidden])').waitFor({ timeout: 600_000 });
  const whole = (Date.now() - started) / 1000;
  const timing = await page.locator('#timing').textContent();
  const seconds = (program) => Number(new RegExp(`${program} ([\\d.]+) s`).exec(timing)[1]);
  return { panelpick: seconds('panelpick'), panelrank: seconds('panelrank'), whole };
}

const best = (values) => Math.min(...values);

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await openPage(browser.context, server.url);
  const rows = [];
  for (const name of files) {
    const file = join(elections, name);
    const native = { panelpick: [], panelrank: [] };
    const web = { panelpick: [], panelrank: [], whole: [] };
    for (let i = 0; i < runs; ++i) {
      for (const program of ['panelpick', 'panelrank']) native[program].push(nativeSeconds(program, file));
      const counted = await pageSeconds(page, file);
      for (const key of Object.keys(web)) web[key].push(counted[key]);
    }
    for (const program of ['panelpick', 'panelrank']) {
      const n = best(native[program]), w = best(web[program]);
      rows.push(`| ${name} | ${program} | ${n.toFixed(2)} s | ${w.toFixed(2)} s | ${(w / n).toFixed(2)} |`);
    }
    rows.push(`| ${name} | both, side by side on the page | ${(best(native.panelpick) + best(native.panelrank)).toFixed(2)} s `
              + `one after the other | ${best(web.whole).toFixed(2)} s from Count to the result | |`);
  }
  console.log(`best of ${runs} runs; ${cpus()[0].model}; Chromium headless`);
  console.log('| election | program | native, one thread | page | page / native |');
  console.log('|---|---|---|---|---|');
  for (const row of rows) console.log(row);
} finally {
  await browser.close();
  await server.close();
}
