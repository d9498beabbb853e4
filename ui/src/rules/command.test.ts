import { describe, expect, it } from 'vitest';
import { normalize_command, short_command } from './command';

describe('normalize_command', () => {
  it.each([
    ['python manage.py runserver 8000', 'python manage.py runserver'],
    ['node server.js --port 3000', 'node server.js'],
    ['node server.js --port 3001', 'node server.js'],
    ['  NODE   Server.JS  --PORT   3001 ', 'node server.js'],
    ['npm run dev -- --port 5173', 'npm run dev --'],
    ['node worker_12', 'node worker'],
    ['node worker-7', 'node worker'],
    ['node app-2 x', 'node app-2 x'],
    ['x 123456', 'x 6'],
    ['x 1234567890', 'x'],
    ['x 123', 'x 123'],
    ['python manage.py runserver 0.0.0.0:8000', 'python manage.py runserver 0.0.0.0:'],
    ['uvicorn main:app --port 8000 --reload', 'uvicorn main:app --reload'],
    // the port option goes before the trailing number is looked at
    ['vite --port 5173', 'vite'],
    // "--port" needs white space and digits after it
    ['vite --port=5173', 'vite --port='],
    // Unicode white space (no-break space, NEL) counts as white space
    ['node\u00a0a.js\u0085--port\u20033000', 'node a.js'],
    // full Unicode lower-casing, including the final sigma
    ['ΟΔΟΣ İ', 'οδος i̇'],
    // non-ASCII digits are not "\d"
    ['x ١٢٣٤', 'x ١٢٣٤'],
    ['', ''],
    ['   ', ''],
  ])('%j -> %j', (command, expected) => {
    expect(normalize_command(command)).toBe(expected);
  });
});

describe('short_command', () => {
  it.each([
    ['python manage.py runserver 8000', 'python 8000'],
    ['node C:\\dev\\app\\server.js', 'node server.js'],
    ['node node_modules/.bin/vite', 'node vite'],
    ['C:\\x\\node.exe C:\\y\\NODE.EXE', 'node.exe'],
    ['node', 'node'],
    // a trailing separator keeps the whole token
    ['code C:\\dev\\app\\', 'code C:\\dev\\app\\'],
    // a program path with a blank is cut at the blank like any token
    ['C:\\Program Files\\nodejs\\node.exe app.js', 'Program app.js'],
    ['   ', ''],
    ['', ''],
  ])('%j -> %j', (command, short) => {
    expect(short_command(command).short).toBe(short);
  });

  it('keeps the trimmed command as the full text', () => {
    expect(short_command('  node  a.js \t')).toEqual({ short: 'node a.js', full: 'node  a.js' });
    expect(short_command(' \u00a0 ')).toEqual({ short: '', full: '' });
  });
});
