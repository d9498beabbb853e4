import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { install_fake_bridge } from './test/fake-bridge';
import { make_container, make_row } from './test/rows';

describe('App', () => {
  it('renders the rows of list_processes', async () => {
    const bridge = install_fake_bridge().reply('list_processes', [
      make_row({ id: 'proc-4321', pid: 4321, folder: 'C:\\dev\\web', command: 'node C:\\dev\\web\\server.js', memory_bytes: 104_857_600, cpu_percent: 30 }),
      make_container({ id: 'docker-abc', container_id: 'abcdef0123456789', name: 'postgres-main', started_label: 'Up 2 hours' }),
    ]);
    render(<App />);
    const rows = await screen.findAllByRole('row');
    expect(rows).toHaveLength(3); // header and two rows
    const web = within(rows[1]!);
    expect(web.getByText('C:\\dev\\web')).toBeInTheDocument();
    expect(web.getByText('node server.js')).toHaveAttribute('title', 'node C:\\dev\\web\\server.js');
    expect(web.getByText('4321')).toBeInTheDocument();
    expect(web.getByText('100 MB')).toBeInTheDocument();
    expect(web.getByText('30.0%')).toHaveStyle({ color: '#ff8079' });
    const db = within(rows[2]!);
    expect(db.getByText('abcdef012345')).toBeInTheDocument();
    expect(db.getByText('Up 2 hours')).toBeInTheDocument();
    expect(bridge.calls_of('list_processes').length).toBeGreaterThan(0);
  });

  it('shows the back end error text', async () => {
    install_fake_bridge().fail('list_processes', 'timeout apos 5s esperando o comando');
    render(<App />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Erro: timeout apos 5s esperando o comando');
  });

  it('shows loading while the answer is held back, then the empty state', async () => {
    const bridge = install_fake_bridge().hold('list_processes');
    render(<App />);
    expect(screen.getByText('carregando…')).toBeInTheDocument();
    for (const call of bridge.pending('list_processes')) call.resolve([]);
    expect(await screen.findByText('Nada rodando nesta máquina')).toBeInTheDocument();
  });

  it('shows a reply of the wrong shape as an error', async () => {
    install_fake_bridge().reply('list_processes', { not: 'a list' });
    render(<App />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Erro: resposta inválida de list_processes');
  });
});
