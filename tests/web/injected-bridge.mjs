// The page side of the bridge as the host injects it into the console, with
// its placeholders filled in, and the names of its functions.
import { readFileSync } from 'node:fs';

export const USER_SCRIPT = readFileSync(new URL('../../src/app/resources/ConsoleUserScript.js', import.meta.url), 'utf8')
  .replace('__KLV_APP_VERSION__', JSON.stringify('9.9.9'))
  .replace('__KLV_MIDI_INPUT_NAMES__', '[]')
  .replace(/__KLV_[A-Z_]+__/g, 'null');

export const BRIDGE_FUNCTIONS = [...USER_SCRIPT.matchAll(/^ {4}(\w+): function/gm)].map((m) => m[1]);
