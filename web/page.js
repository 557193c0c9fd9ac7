// The page: hands each dropped, picked or pasted input to one Worker, which converts it by the
// streams of the WebAssembly core, and shows its progress, the beginning of its result and a
// download, or the refusal with its byte offset. A classic script, and a Worker made from a
// Blob of the source worker-source.js holds, so that the page runs from a local folder (where
// browsers load no modules and no Worker files) as from any server.
'use strict';

const worker = new Worker(URL.createObjectURL(new Blob([mirvaneWorkerSource], { type: 'text/javascript' })));
const shownItems = new Map();
let nextId = 0;

const settings = () => ({
  direction: document.querySelector('input[name=direction]:checked').value,
  errors: document.getElementById('errors').value,
});

function outputName(name, direction) {
  const base = name.replace(/\.[^.]*$/, '');
  return `${base}.${direction === 'decode' ? 'decoded' : 'escaped'}.txt`;
}

// Adds a row for `input` (a File or pasted text) and starts its conversion.
function start(input, name) {
  const { direction, errors } = settings();
  const row = document.getElementById('result').content.firstElementChild.cloneNode(true);
  row.querySelector('.name').textContent = name;
  row.querySelector('.status').textContent = direction === 'decode' ? 'decoding…' : 'encoding…';
  document.getElementById('results').prepend(row);
  const id = nextId++;
  shownItems.set(id, { row, name: outputName(name, direction) });
  worker.postMessage({ id, input, direction, errors });
}

worker.onmessage = ({ data }) => {
  const { row, name } = shownItems.get(data.id);
  const bar = row.querySelector('progress');
  bar.max = Math.max(data.total, 1);
  bar.value = data.read;
  const status = row.querySelector('.status');
  if (data.refusal !== undefined) {
    status.textContent = `refused: ${data.refusal}`;
    status.classList.add('refused');
  } else if (data.output !== undefined) {
    status.textContent = `done: ${data.output.size} bytes`;
    row.querySelector('.shown').textContent = data.shown;
    const link = row.querySelector('.download');
    link.href = URL.createObjectURL(data.output);
    link.download = name;
    link.hidden = false;
  } else {
    return;
  }
  shownItems.delete(data.id);
};

document.getElementById('files').addEventListener('change', (event) => {
  for (const file of event.target.files) start(file, file.name);
  event.target.value = '';
});

const drop = document.getElementById('drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  for (const file of event.dataTransfer.files) start(file, file.name);
});

document.getElementById('convert-text').addEventListener('click', () => {
  const text = document.getElementById('text').value;
  if (settings().direction === 'decode') start(text, 'pasted text');
  else start(new Blob([text]), 'pasted text');
});
