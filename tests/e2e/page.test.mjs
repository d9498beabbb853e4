// Browser tests of the built page in headless Chromium, with a stub bridge.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { PAGE_NOW_S, calls_of, chromium_suite, dist_dir, dist_files, open_page, still_clock } from './support.mjs';

const ROWS = [
  {
    id: 'proc-4321', kind: 'node', origin: 'registered', pid: 4321, container_id: null, name: 'node.exe',
    folder: 'C:\\dev\\web', command: 'node C:\\dev\\web\\node_modules\\.bin\\vite --port 5173', ports: [5173],
    started_at_epoch: PAGE_NOW_S - 3725, started_label: null, log_path: null, registry_key: null,
    cpu_percent: 12.25, memory_bytes: 157286400, parent_pid: 100,
  },
  {
    id: 'docker-0123456789abcdef', kind: 'docker', origin: 'untracked', pid: null, container_id: '0123456789abcdef',
    name: 'postgres-main', folder: null, command: 'docker-entrypoint.sh postgres', ports: [5432],
    started_at_epoch: null, started_label: 'Up 2 hours', log_path: null, registry_key: null,
    cpu_percent: null, memory_bytes: null, parent_pid: null,
  },
  {
    id: 'proc-77', kind: 'python', origin: 'untracked', pid: 77, container_id: null, name: 'python.exe',
    folder: 'C:\\dev\\api', command: 'python manage.py runserver 8000', ports: [],
    started_at_epoch: 0, started_label: null, log_path: null, registry_key: null,
    cpu_percent: 0, memory_bytes: 1073741824, parent_pid: null,
  },
];

describe('built page', () => {
  it('is one page file, one script and one style sheet under /assets/, and its icon', async () => {
    const files = await dist_files();
    const scripts = files.filter((f) => /^\/assets\/[^/]+\.js$/.test(f));
    const sheets = files.filter((f) => /^\/assets\/[^/]+\.css$/.test(f));
    assert.equal(scripts.length, 1, `scripts: ${scripts}`);
    assert.equal(sheets.length, 1, `style sheets: ${sheets}`);
    const html = await readFile(join(dist_dir, 'index.html'), 'utf8');
    assert.match(html, /<html lang="en">/);
    assert.match(html, /<div id="root"><\/div>/);
    assert.ok(html.includes(`<script type="module" crossorigin src="${scripts[0]}"></script>`), html);
    assert.ok(html.includes(`<link rel="stylesheet" crossorigin href="${sheets[0]}">`), html);
    const icon = /<link rel="icon"[^>]*href="([^"]+)"/.exec(html)?.[1];
    assert.ok(icon && files.includes(icon), `icon ${icon} among ${files}`);
    for (const f of files) assert.ok(f === '/index.html' || f === icon || f.startsWith('/assets/'), `unexpected ${f}`);
    const script = await readFile(join(dist_dir, scripts[0]), 'utf8');
    assert.ok(!/\bimport\(/.test(script), 'the script holds no dynamic import');
  });
});

describe('page in Chromium with a stub bridge', () => {
  const site = chromium_suite();

  it('renders the list from list_processes', async () => {
    const { page, problems } = await open_page(site.context, site.url, { list_processes: { value: ROWS } }, { before: still_clock() });
    await page.getByRole('button', { name: 'lista plana' }).click();
    const rows = page.locator('.flat-view .process-row');
    await rows.first().waitFor();
    assert.equal(await rows.count(), 3);

    // sorted by folder key: C:\dev\api, C:\dev\web, postgres-main
    const web = await rows.nth(1).innerText();
    for (const text of ['Node', 'C:\\dev\\web', 'node 5173', '4321', '5173', '12.3%', '150 MB', '1h 2m']) {
      assert.ok(web.includes(text), `web row lacks ${text}: ${web}`);
    }
    const db = await rows.nth(2).innerText();
    for (const text of ['Docker', 'postgres-main', '0123456789ab', 'Up 2 hours', '—']) {
      assert.ok(db.includes(text), `container row lacks ${text}: ${db}`);
    }
    const api = await rows.nth(0).innerText();
    // a start time of 0 shows no age rather than one counted from 1970
    for (const text of ['Python', 'python 8000', '0.0%', '1.0 GB']) {
      assert.ok(api.includes(text), `api row lacks ${text}: ${api}`);
    }
    assert.ok(!/\d+h \d+m/.test(api), `api row shows an age: ${api}`);

    const calls = await calls_of(page);
    assert.deepEqual(calls.find((c) => c.name === 'list_processes'), { name: 'list_processes', args: {} });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the back end error text of a failed list', async () => {
    const { page } = await open_page(site.context, site.url, {
      list_processes: { error: 'falha ao executar netstat: acesso negado (os error 5)' },
    });
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.innerText(), 'Erro: falha ao executar netstat: acesso negado (os error 5)');
    await page.close();
  });
});
