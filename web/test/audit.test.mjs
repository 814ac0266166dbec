// The audit report the native programs write, opened in headless Chromium:
// it renders without a console error or a request, reads at 390 px, and
// prints on A4 and on Letter to pages that each hold text, none cut at its
// side. Screenshots go to build-web/screenshots/. Run by scripts/test-web
// after the native build; Chromium and poppler's pdfinfo and pdftotext must
// be on PATH.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { elections, launchBrowser, nativeProgram, repository } from './harness.mjs';

const screenshots = join(repository, 'build-web/screenshots');
const golden = join(repository, 'tests/golden/panelpick');

// Each with a part of the report that could break the page: long rival
// paths and the places beside them, a tie settled by a draw, 29 candidates'
// pairwise table, panelrank's own.
const cases = [
  { name: 'dublin-north', program: 'panelpick', args: ['--places'], file: join(elections, 'ireland-2002-dublin-north.txt') },
  { name: 'tie-drawn', program: 'panelpick', args: ['--draw', 'a public seed'], file: join(golden, 'tie_left_open/data.txt') },
  { name: 'ers-16', program: 'panelpick', args: [], file: join(elections, 'ers-16.txt') },
  { name: 'langside-ranked', program: 'panelrank', args: [], file: join(elections, 'glasgow-2007-langside.txt') },
];

// Printable widths in CSS pixels (96 per inch) within the report's 12 mm side margins.
const papers = [
  { format: 'A4', width: Math.floor(((210 - 24) / 25.4) * 96) },
  { format: 'Letter', width: Math.floor(((215.9 - 24) / 25.4) * 96) },
];

let browser, folder;

before(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(join(tmpdir(), 'panel-audit-'));
  mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  await browser?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function writeReport(c) {
  const dir = join(folder, c.name);
  mkdirSync(dir);
  const data = basename(c.file);
  copyFileSync(c.file, join(dir, data));
  const run = spawnSync(nativeProgram(c.program), ['--quiet', '--html', 'audit.html', ...c.args, data],
                        { cwd: dir, encoding: 'utf8', env: { ...process.env, SOURCE_DATE_EPOCH: '1798221780' } });
  assert.equal(run.status, 0, run.stderr);
  return join(dir, 'audit.html');
}

// Each page's text, as poppler reads it.
function pdfPages(path) {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)[1]);
  return Array.from({ length: pages }, (_, i) =>
    execFileSync('pdftotext', ['-f', String(i + 1), '-l', String(i + 1), '-layout', path, '-'], { encoding: 'utf8' }));
}

function expectPrinted(pdf, what) {
  const pages = pdfPages(pdf);
  assert.ok(pages.length >= 1, `${what}: no page`);
  pages.forEach((text, i) => assert.match(text, /\S/, `${what}: page ${i + 1} of ${pages.length} is blank`));
  return pages;
}

test('the audit report renders, reads on a phone and prints whole', async (t) => {
  for (const c of cases) {
    await t.test(c.name, async () => {
      const html = writeReport(c);
      const url = pathToFileURL(html).href;
      const page = await browser.context.newPage();
      const problems = [];
      page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warning') problems.push(message.text());
      });
      page.on('pageerror', (error) => problems.push(error.message));
      page.on('request', (request) => {
        if (request.url() !== url) problems.push(`request: ${request.url()}`);
      });
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.goto(url);
      await page.screenshot({ path: join(screenshots, `audit-${c.name}.png`), fullPage: true });
      await page.setViewportSize({ width: 390, height: 844 });
      // Only a table or the picture may scroll sideways, within its own box.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true,
                   'nothing is wider than a phone');
      await page.screenshot({ path: join(screenshots, `audit-${c.name}-phone.png`), fullPage: true });

      await page.emulateMedia({ media: 'print' });
      for (const paper of papers) {
        await page.setViewportSize({ width: paper.width, height: 1000 });
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true,
                     `${paper.format}: the printed page is cut at its side`);
        const pdf = join(folder, `${c.name}-${paper.format}.pdf`);
        writeFileSync(pdf, await page.pdf({ format: paper.format, printBackground: true }));
        const pages = expectPrinted(pdf, `${c.name} on ${paper.format}`);
        // From the title to the footer's last words, nothing left out.
        assert.match(pages.join('\n'), /Audit report[^]*Files this run wrote[^]*those of the report file\./);
      }
      assert.deepEqual(problems, []);
      await page.close();
      // The same report as Chromium's own command line prints it.
      if (c.name === 'dublin-north') {
        const pdf = join(folder, 'command-line.pdf');
        const profile = mkdtempSync(join(tmpdir(), 'panel-audit-profile-'));
        try {
          execFileSync('chromium', [
            '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
            ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--no-pdf-header-footer', `--print-to-pdf=${pdf}`, url,
          ], { stdio: 'ignore', timeout: 120_000 });
        } finally {
          rmSync(profile, { recursive: true, force: true });
        }
        expectPrinted(pdf, 'chromium --print-to-pdf');
      }
    });
  }
});

test('the report is the same bytes on every run', () => {
  const first = readFileSync(writeReport({ ...cases[0], name: 'again-1' }));
  const second = readFileSync(writeReport({ ...cases[0], name: 'again-2' }));
  assert.ok(first.equals(second));
});
