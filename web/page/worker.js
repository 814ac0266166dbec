// The count's worker: runs one program of the module at a time, each in a
// fresh instance with its own in-memory file system, and posts back its exit
// status, what it wrote and the files asked for. This text follows the
// Graphviz build for the web (Viz) and the module's own loader (createPanel)
// in the worker's one script.
'use strict';

let compiledModule = null;

// What a program writes on standard error: whole lines (warnings, the error
// that ended it), and the progress line it redraws after each carriage return.
class ErrorStream {
  constructor(program, onProgress) {
    this.program = program;
    this.onProgress = onProgress;
    this.bytes = [];
    this.redrawn = false;  // the bytes so far follow a carriage return
    this.lines = [];
    this.decoder = new TextDecoder();
  }

  add(byte) {
    if (byte === 13) {
      if (this.redrawn) this.progress(this.text());
      this.bytes = [];
      this.redrawn = true;
    } else if (byte === 10) {
      let line = this.text();
      // An error that cuts a count short follows the progress line it ends.
      const start = this.redrawn ? line.indexOf(`${this.program}: `) : 0;
      if (start > 0) line = line.slice(start);
      this.lines.push(line);
      this.bytes = [];
      this.redrawn = false;
    } else {
      this.bytes.push(byte);
    }
  }

  text() {
    return this.decoder.decode(Uint8Array.from(this.bytes));
  }

  progress(text) {
    const match = progressPattern.exec(text);
    if (match) this.onProgress({ phase: match[1], done: Number(match[2]), total: Number(match[3]), unit: match[4] });
  }
}

// "candidate sets evaluated: 120 of 3003 sets, 88/s, 33 s left", blank padded
const progressPattern = /^([^:]+): (\d+) of (\d+) (.+?)(?:, \d+\/s)?(?:, (?:\d+ h \d+ min|\d+ min \d+ s|\d+ s) left)? *$/;

function instantiate(imports, receive) {
  WebAssembly.instantiate(compiledModule, imports).then((instance) => receive(instance, compiledModule));
  return {};
}

// The Graphviz build for the web, which draws the audit report's picture
// (the module calls self.panelViz); loaded once, when panelpick first runs.
async function loadViz() {
  if (self.panelViz || typeof Viz === 'undefined') return;
  try {
    self.panelViz = await Viz.instance();
  } catch {
    // Without it the audit report keeps an empty place for the picture.
  }
}

async function run({ id, args, files, read }) {
  if (args[0] === 'panelpick') await loadViz();
  const stdout = [];
  const stderr = new ErrorStream(args[0], (step) => postMessage({ type: 'progress', id, ...step }));
  const module = await createPanel({
    instantiateWasm: instantiate,
    stdin: () => null,
    stdout: (byte) => stdout.push(byte & 255),
    stderr: (byte) => stderr.add(byte & 255),
  });
  const fs = module.FS;
  fs.mkdir('/election');
  fs.mkdir('/results');
  fs.chdir('/election');
  for (const [name, bytes] of Object.entries(files)) fs.writeFile(name, bytes);
  const started = performance.now();
  const exit = module.callMain(args);
  const seconds = (performance.now() - started) / 1000;
  if (stderr.bytes.length > 0) stderr.add(10);
  const written = {};
  const transfer = [];
  for (const path of read) {
    try {
      written[path] = fs.readFile(path);
      transfer.push(written[path].buffer);
    } catch {
      written[path] = null;
    }
  }
  const output = Uint8Array.from(stdout);
  transfer.push(output.buffer);
  postMessage({ type: 'done', id, exit, stdout: output, stderr: stderr.lines, files: written, seconds }, transfer);
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'init') {
    compiledModule = message.module;
  } else if (message.type === 'run') {
    run(message).catch((error) => postMessage({ type: 'failed', id: message.id, message: String(error) }));
  }
};
