// The page side of the bridge as the host injects it into the console: the
// user script the host's own code builds, and the host's method table it was
// built from, written by the test build's web_console_script before these
// tests run (KLV_CONSOLE_SCRIPT names the file). The Linux host answers every
// method of its table, and the script lists them all.
import { readFileSync, readdirSync } from 'node:fs';

const written = process.env.KLV_CONSOLE_SCRIPT;
if (!written) throw new Error('KLV_CONSOLE_SCRIPT names no file: run the web tests through ctest, which writes the host\'s script first');
const { script, methods } = JSON.parse(readFileSync(written, 'utf8'));

export const USER_SCRIPT = script;
export const BRIDGE_FUNCTIONS = methods.map((method) => method.name);

const read = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');

// Every method the console's modules name in a call or a test of the host.
export function methodsNamedByPage() {
  const dir = 'web/visuals/js/';
  const files = ['', 'ui/'].flatMap((sub) => readdirSync(new URL(`../../${dir}${sub}`, import.meta.url))
    .filter((file) => file.endsWith('.js')).map((file) => `${dir}${sub}${file}`));
  const named = files.flatMap((file) => [...read(file).matchAll(/(?:nativeCall|nativeSend|hostAnswers|hostLacks)\('(\w+)'/g)]
    .map((match) => match[1]));
  return [...new Set(named)];
}

// What each kind of params in the host's table carries under each argument's
// name: named values are read as text or numbers, flags as booleans, and a
// state as JSON text or a non-empty object.
const argumentTaken = {
  named: (value) => typeof value === 'string' || typeof value === 'number',
  objectOrNamed: (value) => typeof value === 'string' || typeof value === 'number',
  flag: (value) => typeof value === 'boolean',
  objectOrFlag: (value) => typeof value === 'boolean',
  namedOrEmptyObject: (value) => typeof value === 'string' || (isRecord(value) && Object.keys(value).length > 0),
};
// The kinds whose params hold the arguments and nothing else.
const onlyArguments = new Set(['named', 'flag', 'namedOrEmptyObject']);

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Why the host would not take a message the page posted (its JSON, parsed),
// or null when it would: the method is in the host's table, the message waits
// for a reply unless the table posts it, and params has the table's shape.
// The older names some handlers also read (a display's "id") do not count:
// the console posts the table's.
export function refusedByHost({ id, method, params }) {
  const spec = methods.find((candidate) => candidate.name === method);
  if (!spec) return `${method}: not a method of the host`;
  if ((spec.send === 'post') !== (id === 0)) return `${method}: posted with id ${id}, the host's table ${spec.send}s it`;
  if (!isRecord(params)) return `${method}: params ${JSON.stringify(params)} is not an object`;
  const keys = Object.keys(params);
  const shown = `${method}: params ${JSON.stringify(params).slice(0, 120)}`;
  if (spec.params === 'none') return keys.length === 0 ? null : `${shown}, the host takes none`;
  if (spec.params === 'objectOrEmpty') return keys.length > 0 ? null : `${shown}, the host takes the page's ${spec.arguments[0]} object`;
  for (const argument of spec.arguments) {
    if (!argumentTaken[spec.params](params[argument])) return `${shown}, the host reads ${argument} (${spec.params})`;
  }
  if (onlyArguments.has(spec.params) && keys.some((key) => !spec.arguments.includes(key))) {
    return `${shown}, the host takes only ${spec.arguments.join(', ')}`;
  }
  return null;
}
