// Instantiates the WebAssembly core: the SIMD128 build where the engine validates a SIMD
// instruction, the scalar build elsewhere. Both are embedded in wasm.js as base64, so that the
// package needs no file access, fetch or server to load them, in Node.js, a browser or a Worker.
import { scalarModule, simdModule } from './wasm.js';

// (module (func (result v128) i32.const 0 i8x16.splat))
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, 0x03,
  0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b,
]);

export const simd = WebAssembly.validate(simdProbe);

function bytesOfBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The WASI calls the C library makes: standard error carries the core's fatal report (memory
// running out), which ends the call with that report as an Error.
function wasiImports(memory) {
  let report = '';
  return {
    fd_write(fd, iovs, count, written) {
      const view = new DataView(memory().buffer);
      let total = 0;
      for (let i = 0; i < count; i++) {
        const at = view.getUint32(iovs + 8 * i, true);
        const size = view.getUint32(iovs + 8 * i + 4, true);
        report += new TextDecoder().decode(new Uint8Array(memory().buffer, at, size));
        total += size;
      }
      view.setUint32(written, total, true);
      return 0;
    },
    fd_close: () => 8,
    fd_seek: () => 8,
    proc_exit(code) {
      throw new Error(report.trim() || `the WebAssembly core ended with status ${code}`);
    },
  };
}

// The instance's exports, its tables filled: the core's fatal conditions would otherwise meet
// the first conversion.
export async function instantiate(module = undefined) {
  const compiled =
    module ?? (await WebAssembly.compile(bytesOfBase64(simd ? simdModule : scalarModule)));
  let instance;
  const memory = () => instance.exports.memory;
  instance = await WebAssembly.instantiate(compiled, {
    wasi_snapshot_preview1: wasiImports(memory),
  });
  instance.exports._initialize();
  const refused = instance.exports.mirvane_ready();
  if (refused !== 0) {
    const bytes = new Uint8Array(memory().buffer, refused);
    throw new Error(new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0))));
  }
  return instance.exports;
}
