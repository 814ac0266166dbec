// The counting page in headless Chromium, against the native programs on the
// same files: what it shows, the files it gives to download, its errors,
// Cancel, and that it fetches nothing once loaded.
// Run by scripts/test-web, which builds web/dist and the native programs first.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  elections, fixtures, launchBrowser, nativeCheck, nativeCount, openPage, repository, startServer, withoutRunTime,
} from './harness.mjs';

const screenshots = join(repository, 'build-web/screenshots');
const langside = join(elections, 'glasgow-2007-langside.txt');
const ballotFiles = join(repository, 'tests/panelconvert/ballot_files');

let server, browser, page;
let requestsAtLoad = 0;
const foreignRequests = [];

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  browser.context.on('request', (request) => {
    if (!request.url().startsWith(server.url) && !/^(blob|data):/.test(request.url())) foreignRequests.push(request.url());
  });
  page = await openPage(browser.context, server.url);
  page.setDefaultTimeout(60_000);
  requestsAtLoad = server.requests.length;
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Chooses a file and waits until the page has described it or shown an error.
async function choose(file) {
  await page.setInputFiles('#file', file);
  await page.locator('#election:not([hidden]), #error:not([hidden])').first().waitFor();
}

async function countAndWait() {
  await page.click('#count');
  await page.locator('#result:not([hidden]), #error:not([hidden])').first().waitFor();
}

async function downloads() {
  const files = {};
  for (const link of await page.locator('#downloads a').all()) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    files[download.suggestedFilename()] = readFileSync(await download.path());
  }
  return files;
}

function shown(candidate) {
  return candidate.name === null ? `Candidate ${candidate.label}` : `${candidate.name} (${candidate.label})`;
}

// What the page shows and gives to download against the native run's files.
async function expectSameAsNative(native) {
  const pick = JSON.parse(native.files['panelpick.json']);
  const rank = JSON.parse(native.files['panelrank.json']);
  assert.equal(await page.locator('#election-title').textContent(), pick.title);
  assert.deepEqual(await page.locator('#candidates tbody tr').evaluateAll((rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent))),
    pick.candidates.map((c) => [c.label, c.name ?? '']));

  assert.deepEqual(await page.locator('#elected .elected-set').evaluateAll((sets) =>
    sets.map((set) => [...set.querySelectorAll('li')].map((item) => item.textContent))),
    pick.elected.map((set) => set.members.map(shown)));
  assert.deepEqual(await page.locator('#places tbody tr').evaluateAll((rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent))),
    rank.places.map((p) => [String(p.place), p.candidate.label, p.candidate.name ?? '', p.settledBy]));

  // The reason, the picture and the tables, as the JSON result holds them.
  assert.equal(await page.locator('#explanation-text').textContent(), pick.explanation.text.join('\n'));
  assert.equal(await page.locator('#picture-drawing svg').count(), 1);
  for (const rival of pick.explanation.rivals.slice(0, 3)) {
    assert.match(await page.locator('#picture-drawing').textContent(), new RegExp(`winning set ${rival.index}`));
  }
  assert.deepEqual(await page.locator('#first-preferences tbody tr').evaluateAll((rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent))),
    pick.firstPreferences.map((c) => [c.label, c.name ?? '', String(c.votes)]));
  assert.deepEqual(await page.locator('#pairwise tbody tr').evaluateAll((rows) =>
    rows.map((row) => [...row.cells].slice(1).map((cell) => cell.textContent))),
    pick.pairwiseTotals.totals.map((row, i) => row.map((total, j) => (i === j ? '' : String(total)))));

  const files = await downloads();
  assert.deepEqual(Object.keys(files).sort(), Object.keys(native.files).sort());
  for (const [name, bytes] of Object.entries(files)) {
    assert.equal(withoutRunTime(name, bytes), withoutRunTime(name, native.files[name]), `${name} differs`);
  }
  assert.match(files['output.txt'].toString(), /^runtime=\d+ seconds/m);
  // The audit report the page gives holds the picture the page shows, and
  // the JSON result its digest.
  const audit = files['audit.html'].toString();
  assert.match(audit, /<svg[^]*<\/svg>/);
  const listed = JSON.parse(files['panelpick.json']).reportFiles.find((f) => f.path === 'audit.html');
  assert.equal(listed.sha256, createHash('sha256').update(files['audit.html']).digest('hex'));
}

const golden = join(repository, 'tests/golden/panelpick');
const outcomes = [
  { name: 'glasgow-2007-langside', file: langside, outcome: 'Unbeaten: one winning set beats every other.', screenshots: true },
  { name: 'tie_broken_by_vote_totals', file: join(golden, 'tie_broken_by_vote_totals/data.txt'),
    outcome: 'A tie between 2 winning sets, broken by pairwise vote totals (order A, C, B).' },
  { name: 'tie_left_open', file: join(golden, 'tie_left_open/data.txt'),
    outcome: 'The tie is left open: 2 winning sets that neither strongest paths nor pairwise vote totals separate.' },
];

test('a data file: its names, how it was decided, the elected set, the places, and the console programs\' reports',
     async (t) => {
  for (const c of outcomes) {
    await t.test(c.name, async () => {
      await choose(c.file);
      assert.equal(await page.locator('#seats-field').isHidden(), true);
      await countAndWait();
      // The result is where the keyboard's focus goes.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'result-heading');
      assert.equal(await page.locator('#error').isHidden(), true);
      assert.equal(await page.locator('#outcome').textContent(), c.outcome);
      await expectSameAsNative(nativeCount(c.file));
      if (c.screenshots) await takeScreenshots();
    });
  }
});

async function takeScreenshots() {
  mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, 'result.png'), fullPage: true });
  const size = page.viewportSize();
  await page.setViewportSize({ width: 390, height: 844 });
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true,
               'nothing is wider than a phone');
  await page.screenshot({ path: join(screenshots, 'result-phone.png'), fullPage: true });
  await page.setViewportSize(size);
}

test('ballot files are converted as panelconvert converts them, then counted', async (t) => {
  const cases = [
    { file: join(elections, 'sources/jmt-2002-trustees.blt'), fileSeats: '7' },
    { file: join(elections, 'sources/aspen-2009-council.toi'), fileSeats: '', seats: 2 },
    { file: join(ballotFiles, 'club-ranks.tsv'), fileSeats: '', seats: 2 },
    { file: join(ballotFiles, 'club-records.json'), fileSeats: '2' },
  ];
  for (const c of cases) {
    await t.test(basename(c.file), async () => {
      await choose(c.file);
      assert.equal(await page.locator('#seats-field').isVisible(), true);
      assert.equal(await page.locator('#seats').inputValue(), c.fileSeats);
      if (c.seats) {
        // Without seats there is nothing to count; typed in, Enter counts.
        assert.equal(await page.locator('#count').isDisabled(), true);
        await page.focus('#seats');
        await page.keyboard.type(String(c.seats));
        await page.keyboard.press('Enter');
      } else {
        await page.click('#count');
      }
      await page.locator('#result:not([hidden]), #error:not([hidden])').first().waitFor();
      assert.equal(await page.locator('#error').isHidden(), true, await page.locator('#error').textContent());
      await expectSameAsNative(nativeCount(c.file, { seats: c.seats }));
    });
  }
});

test('a file that cannot be counted shows the console program\'s one-line error', async (t) => {
  const cases = [
    { file: 'ends-early.txt', native: (r) => r.stderr.panelpick },
    { file: 'unknown-candidate.blt', native: (r) => r.stderr.panelconvert },
    // The file is fine; the seats given are too many, which panelconvert says when it converts.
    { file: 'three-candidates.soi', seats: 3, native: (r) => r.stderr.panelconvert },
  ];
  for (const c of cases) {
    await t.test(c.file, async () => {
      const file = join(fixtures, c.file);
      await choose(file);
      if (c.seats) {
        await page.fill('#seats', String(c.seats));
        await countAndWait();
      }
      const expected = c.native(nativeCount(file, { seats: c.seats })).trimEnd();
      assert.match(expected, /^panel(pick|convert): .+$/);
      assert.equal(await page.locator('#error').isVisible(), true);
      assert.equal(await page.locator('#error-lines').textContent(), expected);
      assert.equal(await page.locator('#result').isHidden(), true);
    });
  }
});

// Before any count, the preview shows panelconvert's check of the file, open
// when the file cannot be counted as it is.
test('the preview shows the console program\'s check of the file', async (t) => {
  const cases = [
    { file: langside, open: false },
    { file: join(fixtures, 'faulty-ballots.blt'), open: true },
    { file: join(fixtures, 'unknown-candidate.blt'), open: true },
  ];
  for (const c of cases) {
    await t.test(basename(c.file), async () => {
      await choose(c.file);
      await page.locator('#check:not([hidden])').waitFor();
      const native = nativeCheck(c.file);
      assert.equal(native.exit, c.open ? 1 : 0);
      assert.equal(await page.locator('#check-report').textContent(), native.report.trimEnd());
      const verdict = native.report.trimEnd().split('\n').pop();
      assert.equal(await page.locator('#check-summary').textContent(), `Check: ${verdict}`);
      assert.equal(await page.locator('#check').evaluate((details) => details.open), c.open);
    });
  }
});

test('Cancel stops a long count, and the page counts again afterwards', async () => {
  await choose(join(elections, 'ireland-2002-meath.txt'));
  const workers = page.workers();
  assert.equal(workers.length, 2);
  const closed = workers.map((worker) => new Promise((done) => worker.once('close', done)));
  await page.focus('#count');
  await page.keyboard.press('Enter');
  await page.locator('#pick-step', { hasText: 'candidate sets evaluated' }).waitFor();
  assert.ok(Number(await page.locator('#pick-progress').getAttribute('value')) > 0);
  // From the keyboard: Cancel is the next stop after Count.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'cancel');
  await page.keyboard.press('Enter');
  await Promise.all(closed);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'count');
  assert.equal(await page.locator('#count-status').textContent(), 'Count cancelled.');
  assert.equal(await page.locator('#result').isHidden(), true);
  assert.equal(await page.locator('#count').isEnabled(), true);

  await choose(langside);
  await countAndWait();
  assert.equal(await page.locator('#result').isVisible(), true);
});

test('the module\'s SHA-256 equals the native build\'s', async () => {
  const files = {};
  for (const size of [0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 65_537]) {
    files[`bytes-${size}`] = Buffer.alloc(size, 0).map((_, i) => (i * 131 + size) & 255);
  }
  for (const name of ['glasgow-2007-langside.txt', 'ireland-2002-meath.txt']) files[name] = readFileSync(join(elections, name));
  const names = Object.keys(files);
  // Handed over as base64: the page decodes each file to its bytes.
  const encoded = Object.fromEntries(names.map((n) => [n, files[n].toString('base64')]));
  const printed = await page.evaluate(async ({ names, encoded }) => {
    const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const files = Object.fromEntries(names.map((n) => [n, bytes(encoded[n])]));
    const answer = await run(0, ['sha256', ...names], files, []);
    return new TextDecoder().decode(answer.stdout);
  }, { names, encoded });
  const expected = names.map((n) => `${createHash('sha256').update(files[n]).digest('hex')}  ${n}\n`).join('');
  assert.equal(printed, expected);
});

test('nothing is fetched once the page has loaded, and nothing from elsewhere ever', () => {
  assert.deepEqual(server.requests.slice(requestsAtLoad), []);
  assert.deepEqual(foreignRequests, []);
});
