// The page side of the bridge as the host injects it into the console, with
// its placeholders filled in. The host builds the bridge object from its
// method table; here each function posts its first argument, the way the
// table says (a call that waits for the reply, or fire-and-forget).
import { readFileSync } from 'node:fs';

const read = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');

const METHOD_TABLE = [...read('src/bridge/BridgeMethods.cpp').matchAll(/^ {8}\{"(\w+)"(?:, PageSend::(\w+))?/gm)]
  .map(([, name, send]) => ({ name, sender: send === 'post' ? 'fireAndForget' : 'call' }));

export const BRIDGE_FUNCTIONS = METHOD_TABLE.map((method) => method.name);

const BRIDGE_OBJECT = `{\n${METHOD_TABLE.map(({ name, sender }) => `    ${name}: function (arg) { return ${sender}('${name}', isObject(arg) ? arg : {}); }`).join(',\n')}\n  }`;

export const USER_SCRIPT = read('src/app/resources/ConsoleUserScript.js')
  .replace('__KLV_APP_VERSION__', JSON.stringify('9.9.9'))
  .replace('__KLV_BRIDGE_OBJECT__', BRIDGE_OBJECT)
  .replace('__KLV_MIDI_INPUT_NAMES__', '[]')
  .replace('__KLV_MAX_JSON_DEPTH__', '256')
  .replace(/__KLV_[A-Z_]+__/g, 'null');
