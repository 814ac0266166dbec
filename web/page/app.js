// The page: reads the chosen file, has the workers describe and count it with
// the console programs' own code, and shows what they wrote. Everything it
// needs is fetched once at load; a cancelled count's workers are replaced
// from what is already here.
'use strict';

const $ = (id) => document.getElementById(id);

const ballotFormats = {
  blt: 'blt', soi: 'preflib', soc: 'preflib', toi: 'preflib', toc: 'preflib', csv: 'csv', tsv: 'csv', json: 'cvr',
};

const engine = { module: null, workerUrl: null, workers: [], nextId: 1, pending: new Map() };
const state = { file: null, description: null, counting: false, choice: null };

// --- The workers -----------------------------------------------------------

async function loadEngine() {
  const fetchOk = async (path) => {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
    return response;
  };
  const [viz, loader, worker, wasm] = await Promise.all([
    fetchOk('viz-global.js').then((r) => r.text()),
    fetchOk('panel.js').then((r) => r.text()),
    fetchOk('worker.js').then((r) => r.text()),
    fetchOk('panel.wasm').then((r) => r.arrayBuffer()),
  ]);
  engine.module = await WebAssembly.compile(wasm);
  engine.workerUrl = URL.createObjectURL(new Blob([viz, '\n', loader, '\n', worker], { type: 'text/javascript' }));
  startWorkers();
}

// Two workers, so that panelpick and panelrank count side by side.
function startWorkers() {
  engine.workers = [0, 1].map(() => {
    const worker = new Worker(engine.workerUrl);
    worker.onmessage = (event) => settle(event.data);
    worker.onerror = (event) => failAll(event.message || 'the worker stopped');
    worker.postMessage({ type: 'init', module: engine.module });
    return worker;
  });
}

function settle(message) {
  const pending = engine.pending.get(message.id);
  if (!pending) return;
  if (message.type === 'progress') {
    pending.onProgress?.(message);
  } else if (message.type === 'done') {
    engine.pending.delete(message.id);
    pending.resolve(message);
  } else {
    engine.pending.delete(message.id);
    pending.reject(new Error(message.message));
  }
}

function failAll(reason) {
  for (const pending of engine.pending.values()) pending.reject(new Error(reason));
  engine.pending.clear();
}

class Cancelled extends Error {}

// Runs one program in a fresh instance: args as on the console, files put in
// its working folder, `read` the files to bring back.
function run(workerIndex, args, files, read, onProgress) {
  const id = engine.nextId++;
  return new Promise((resolve, reject) => {
    engine.pending.set(id, { resolve, reject, onProgress });
    engine.workers[workerIndex].postMessage({ type: 'run', id, args, files, read });
  });
}

function cancelCount() {
  for (const worker of engine.workers) worker.terminate();
  for (const pending of engine.pending.values()) pending.reject(new Cancelled());
  engine.pending.clear();
  startWorkers();
}

// --- Files -------------------------------------------------------------------

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot <= 0 ? '' : name.slice(dot + 1).toLowerCase();
}

// A name the programs read as a file, and no option or standard input.
function fileArgument(name) {
  return name === '-' ? './-' : name;
}

function dataFileName(name) {
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.txt`;
}

async function chooseFile(file) {
  if (!file || state.counting || !engine.module) return;
  // What was shown of the last file goes at once, before a large file is read;
  // a file chosen while another is being read takes its place.
  const choice = (state.choice = {});
  state.file = null;
  state.description = null;
  showError([]);
  $('check').hidden = true;
  $('election').hidden = true;
  $('result').hidden = true;
  $('engine-status').textContent = `Reading ${file.name}…`;
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (state.choice !== choice) return;
  state.file = { name: file.name, bytes, format: ballotFormats[extensionOf(file.name)] ?? 'data' };
  const describePath = '/results/description.json';
  // The check reads the file on the other worker meanwhile; it is shown with
  // whatever the description gives, an error too.
  const checking = run(1, ['panelconvert', '--check', '--', fileArgument(file.name)], { [file.name]: bytes }, [])
    .then((checked) => { if (state.choice === choice) showCheck(checked); }, () => {});
  let answer;
  try {
    [answer] = await Promise.all([
      run(0, ['describe', fileArgument(file.name), describePath], { [file.name]: bytes }, [describePath]),
      checking,
    ]);
  } catch (error) {
    if (state.choice !== choice) return;
    $('engine-status').textContent = '';
    showError([`the page could not read the file: ${error.message}`]);
    return;
  }
  if (state.choice !== choice) return;
  $('engine-status').textContent = '';
  if (answer.exit !== 0) {
    showError(errorLines(answer));
    return;
  }
  state.description = JSON.parse(new TextDecoder().decode(answer.files[describePath]));
  showElection();
}

// The lines a failed program ended with, as it wrote them on standard error.
function errorLines(answer) {
  const lines = answer.stderr.filter((line) => line.trim() !== '' && !/^\S+: (warning|a large count): /.test(line));
  return lines.length > 0 ? lines : [`${answer.stderr.join(' ')} (exit status ${answer.exit})`.trim()];
}

// panelconvert's check as it writes it: every problem, the first
// preferences, and its verdict, which the summary repeats.
function showCheck(answer) {
  const report = new TextDecoder().decode(answer.stdout).trimEnd();
  $('check').hidden = report === '';
  if (report === '') return;
  const verdict = report.slice(report.lastIndexOf('\n') + 1);
  $('check-summary').textContent = `Check: ${verdict}`;
  $('check-report').textContent = report;
  $('check').open = answer.exit !== 0;
  $('check').classList.toggle('check-failed', answer.exit !== 0);
}

function showError(lines) {
  $('error').hidden = lines.length === 0;
  $('error-lines').textContent = lines.join('\n');
}

// --- The election --------------------------------------------------------------

function count(n, noun) {
  return `${n.toLocaleString('en')} ${noun}${n === 1 ? '' : 's'}`;
}

function showElection() {
  const { file, description } = state;
  $('election-title').textContent = description.title ?? file.name;
  $('fact-file').textContent = file.name;
  $('fact-candidates').textContent = String(description.candidates.length);
  $('fact-seats').textContent = description.seats == null ? 'not given' : String(description.seats);
  const ballots = count(description.ballots, 'ballot');
  $('fact-ballots').textContent =
      description.ballotTypes == null ? ballots : `${ballots} (${count(description.ballotTypes, 'ballot type')})`;

  const warnings = (description.warnings ?? []).map((w) => `panelpick: warning: ${w.message}`);
  if (description.withdrawn?.length) warnings.push(`Withdrawn, and left out of the count: ${description.withdrawn.join(', ')}`);
  $('warnings').replaceChildren(...warnings.map((text) => element('li', text)));
  $('warnings').hidden = warnings.length === 0;

  // A long list waits behind its summary, so that Count stays in sight.
  $('candidate-details').open = description.candidates.length <= 15;
  $('candidates').tBodies[0].replaceChildren(
      ...description.candidates.map((c) => row([c.label, c.name ?? '']))
  );

  const converted = file.format !== 'data';
  $('seats-field').hidden = !converted;
  if (converted) {
    $('seats').value = description.seats ?? '';
    $('seats').max = Math.max(1, description.candidates.length - 1);
    $('seats-hint').textContent = description.seats == null
      ? 'The file gives no number of seats: give it here.'
      : 'As the file gives it; another number counts the same ballots for that many seats.';
  }
  $('progress').hidden = true;
  $('count-status').textContent = '';
  $('election').hidden = false;
  updateCountButton();
}

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function row(cells) {
  const tr = document.createElement('tr');
  for (const cell of cells) tr.append(element('td', cell));
  return tr;
}

function chosenSeats() {
  const text = $('seats').value.trim();
  return /^[1-9][0-9]*$/.test(text) ? Number(text) : null;
}

function updateCountButton() {
  const needsSeats = state.file?.format !== 'data';
  // While it counts, Count keeps the focus it has (Cancel is the next stop)
  // and only says it is disabled.
  $('count').disabled = !state.counting && (!state.description || (needsSeats && chosenSeats() === null));
  $('count').setAttribute('aria-disabled', String(state.counting));
  $('cancel').disabled = !state.counting;
  $('file').disabled = state.counting || !engine.module;
}

// --- Counting ------------------------------------------------------------------------

function showStep(which, step) {
  const bar = $(`${which}-progress`);
  bar.max = Math.max(1, step.total);
  bar.value = step.done;
  $(`${which}-step`).textContent = `${step.phase}: ${step.done.toLocaleString('en')} of ${step.total.toLocaleString('en')} ${step.unit}`;
}

function resetBar(which, text) {
  $(`${which}-progress`).removeAttribute('value');  // indeterminate until the first step
  $(`${which}-step`).textContent = text;
}

async function countElection() {
  const { file, description } = state;
  state.counting = true;
  updateCountButton();
  showError([]);
  $('result').hidden = true;
  $('progress').hidden = false;
  resetBar('pick', 'waiting');
  resetBar('rank', 'waiting');
  $('count-status').textContent = 'Counting…';
  try {
    let dataName = file.name, dataBytes = file.bytes, converted = null;
    if (file.format !== 'data') {
      $('count-status').textContent = 'Converting the ballots to a data file…';
      dataName = dataFileName(file.name);
      const seats = chosenSeats();
      const seatArgs = seats === description.seats ? [] : ['--seats', String(seats)];
      const conversion = await run(0, ['panelconvert', ...seatArgs, '-o', dataName, '--', fileArgument(file.name)],
                                   { [file.name]: file.bytes }, [dataName]);
      if (conversion.exit !== 0) {
        showError(errorLines(conversion));
        $('count-status').textContent = 'Not counted.';
        $('progress').hidden = true;
        return;
      }
      dataBytes = conversion.files[dataName];
      converted = { name: dataName, bytes: dataBytes };
      $('count-status').textContent = 'Counting…';
    }
    const counts = await Promise.all([
      countWith(0, 'panelpick', 'output.txt', dataName, dataBytes, (step) => showStep('pick', step)),
      countWith(1, 'panelrank', 'output1.txt', dataName, dataBytes, (step) => showStep('rank', step)),
    ]);
    showResult(counts, converted);
  } catch (error) {
    if (error instanceof Cancelled) {
      $('count-status').textContent = 'Count cancelled.';
    } else {
      showError([`the count stopped: ${error.message}`]);
      $('count-status').textContent = 'Not counted.';
    }
    $('progress').hidden = true;
  } finally {
    state.counting = false;
    updateCountButton();
    // Cancel, now disabled, gives the focus back to Count.
    const active = document.activeElement;
    if (active === $('cancel') || active === document.body || active === null) $('count').focus();
  }
}

// The files go beside the data file, as in a console run in the file's
// folder, unless the data file has one of their names.
async function countWith(workerIndex, program, report, dataName, dataBytes, onProgress) {
  const names = { report, json: `${program}.json`, html: 'audit.html', dot: 'picture.dot' };
  const folder = Object.values(names).includes(dataName) ? '/results/' : '';
  const path = (name) => folder + name;
  const args = [program, '--threads', '1', '--progress', '--report', path(report), '--json', path(names.json)];
  if (program === 'panelpick') args.push('--html', path(names.html), '--dot', path(names.dot));
  args.push('--', fileArgument(dataName));
  const read = [path(report), path(names.json), ...(program === 'panelpick' ? [path(names.html), path(names.dot)] : [])];
  const answer = await run(workerIndex, args, { [dataName]: dataBytes }, read, onProgress);
  const file = (name) => answer.files[path(name)];
  return { program, report, answer, reportBytes: file(report), jsonBytes: file(names.json),
           htmlBytes: program === 'panelpick' ? file(names.html) : null,
           dotBytes: program === 'panelpick' ? file(names.dot) : null };
}

// --- The result ------------------------------------------------------------------------------

function showResult([pick, rank], converted) {
  const errors = [pick, rank].filter((c) => c.answer.exit !== 0).flatMap((c) => errorLines(c.answer));
  showError(errors);
  const decoder = new TextDecoder();
  const pickJson = pick.answer.exit === 0 ? JSON.parse(decoder.decode(pick.jsonBytes)) : null;
  const rankJson = rank.answer.exit === 0 ? JSON.parse(decoder.decode(rank.jsonBytes)) : null;
  $('progress').hidden = true;
  if (!pickJson && !rankJson) {
    $('count-status').textContent = 'Not counted.';
    return;
  }
  $('count-status').textContent = 'Counted.';

  $('pick-result').hidden = !pickJson;
  if (pickJson) {
    showWinners(pickJson);
    showWhy(pickJson, pick.htmlBytes);
  }
  $('rank-result').hidden = !rankJson;
  if (rankJson) {
    $('places').tBodies[0].replaceChildren(...rankJson.places.map((p) =>
      row([String(p.place), p.candidate.label, p.candidate.name ?? '', p.settledBy])));
  }

  const links = [];
  for (const c of [pick, rank]) {
    if (c.answer.exit !== 0) continue;
    links.push(download(c.report, c.reportBytes, 'text/plain'));
    links.push(download(`${c.program}.json`, c.jsonBytes, 'application/json'));
    if (c.htmlBytes) links.push(download('audit.html', c.htmlBytes, 'text/html', 'audit report audit.html'));
    if (c.dotBytes) links.push(download('picture.dot', c.dotBytes, 'text/vnd.graphviz'));
  }
  if (converted) links.push(download(converted.name, converted.bytes, 'text/plain', `data file ${converted.name}`));
  for (const link of $('downloads').querySelectorAll('a')) URL.revokeObjectURL(link.href);
  $('downloads').replaceChildren(...links);

  const times = [pick, rank].filter((c) => c.answer.exit === 0)
    .map((c) => `${c.program} ${c.answer.seconds.toFixed(2)} s`);
  $('timing').textContent = `Counted on one processor each: ${times.join(', ')}.`;
  $('console-text').textContent = [pick, rank].map((c) => decoder.decode(c.answer.stdout)).join('\n');

  $('result').hidden = false;
  $('result-heading').focus();
}

function showWinners(result) {
  const labels = (list) => list.join(', ');
  const unbeaten = result.unbeaten.length;
  let outcome;
  if (result.outcome === 'unbeaten') {
    outcome = 'Unbeaten: one winning set beats every other.';
  } else if (result.outcome === 'tie broken') {
    outcome = `A tie between ${unbeaten} winning sets, broken by pairwise vote totals (order ${labels(result.tieBreakOrder)}).`;
  } else {
    outcome = `The tie is left open: ${result.elected.length} winning sets that neither strongest paths nor pairwise vote totals separate.`;
  }
  $('outcome').textContent = outcome;
  const sets = result.elected.map((set) => {
    const box = element('div', undefined, 'elected-set');
    // A set's number is the one the console and the report give it.
    box.append(element('h3', result.elected.length === 1 ? 'Elected' : `Winning set ${set.index}`));
    const list = element('ul');
    for (const member of set.members) {
      const item = element('li', member.name === null ? `Candidate ${member.label}` : `${member.name} `);
      if (member.name !== null) item.append(element('span', `(${member.label})`, 'label'));
      list.append(item);
    }
    box.append(list);
    return box;
  });
  $('elected').replaceChildren(...sets);
}

// The explanation, the picture (the audit report's, drawn in the worker)
// and the tables; text from the file only ever as text.
function showWhy(result, auditBytes) {
  const explanation = result.explanation;
  $('why').hidden = !explanation;
  if (!explanation) return;
  $('explanation-text').textContent = explanation.text.join('\n');
  $('explanation-details').open = explanation.text.length <= 40;

  const audit = auditBytes ? new TextDecoder().decode(auditBytes) : '';
  const start = audit.indexOf('<svg'), end = audit.indexOf('</svg>');
  const drawing = $('picture-drawing');
  drawing.replaceChildren();
  if (start >= 0 && end > start) {
    const svg = new DOMParser().parseFromString(audit.slice(start, end + 6), 'image/svg+xml').documentElement;
    if (svg.nodeName === 'svg') drawing.append(document.importNode(svg, true));
  }
  $('picture').hidden = drawing.childElementCount === 0;

  $('first-preferences').tBodies[0].replaceChildren(...result.firstPreferences.map((c) => {
    const tr = row([c.label, c.name ?? '', String(c.votes)]);
    tr.cells[2].className = 'number';
    return tr;
  }));
  const { candidates, totals } = result.pairwiseTotals;
  const head = document.createElement('tr');
  head.append(element('th', ''), ...candidates.map((label) => element('th', label, 'number')));
  $('pairwise').tHead.replaceChildren(head);
  $('pairwise').tBodies[0].replaceChildren(...candidates.map((label, i) => {
    const tr = document.createElement('tr');
    tr.append(element('th', label), ...totals[i].map((total, j) => element('td', i === j ? '' : String(total), 'number')));
    return tr;
  }));
}

function download(name, bytes, type, text) {
  const item = element('li');
  const link = element('a', text ?? name, 'download');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  item.append(link);
  return item;
}

// --- Wiring --------------------------------------------------------------------------------

function wire() {
  $('file').addEventListener('change', (event) => chooseFile(event.target.files[0]));
  const zone = $('drop-zone');
  // Dropped anywhere on the page, not only on the zone, a file is taken, not opened.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) zone.classList.remove('over');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const file = event.dataTransfer?.files?.[0];
    if (file) chooseFile(file);
  });
  $('seats').addEventListener('input', updateCountButton);
  $('count-form').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!$('count').disabled && !state.counting) countElection();
  });
  $('cancel').addEventListener('click', () => {
    if (state.counting) cancelCount();
  });
}

wire();
loadEngine().then(() => {
  $('engine-status').textContent = 'Ready.';
  updateCountButton();
}, (error) => {
  $('engine-status').textContent = `The counting programs could not be loaded: ${error.message}`;
});
