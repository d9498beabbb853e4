import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { install_fake_bridge, type FakeBridge } from '../test/fake-bridge';
import { make_container, make_row } from '../test/rows';
import { render_adviser } from '../test/adviser-harness';

const ROWS = [make_row({ pid: 1 }), make_row({ pid: 2 }), make_container()];

function bridge_with(settings: object | null): FakeBridge {
  if (settings !== null) localStorage.setItem('cv.ai.settings', JSON.stringify(settings));
  return install_fake_bridge()
    .reply('list_processes', ROWS)
    .reply('get_protected', { folders: [], pids: [] })
    .reply('load_api_key', null)
    .reply('store_api_key', null);
}

async function open_modal() {
  fireEvent.click(screen.getByText('open-settings'));
  return within(await screen.findByTestId('settings-modal'));
}

const stored = () => localStorage.getItem('cv.ai.settings');
const toast = () => screen.findByRole('status');
const store_calls = (bridge: FakeBridge) => bridge.calls_of('store_api_key').map((c) => c.args.key);

beforeEach(() => localStorage.clear());

describe('AI settings modal', () => {
  it('shows the provider cards, and key and model only for a remote provider', async () => {
    bridge_with(null);
    render_adviser();
    const modal = await open_modal();
    expect(modal.getAllByRole('radio').map((r) => r.textContent)).toEqual([
      'OpenRouter1 chave, vários modelos',
      'OpenAIapi.openai.com',
      'Modo localheurística, sem rede',
    ]);
    expect(modal.getByRole('radio', { name: /Modo local/ })).toHaveAttribute('aria-checked', 'true');
    expect(modal.queryByLabelText('chave de api')).toBeNull();
    await waitFor(() => expect(modal.getByText('3 linhas de inventário por análise')).toBeInTheDocument());

    fireEvent.click(modal.getByRole('radio', { name: /OpenRouter/ }));
    const key = modal.getByLabelText('chave de api');
    expect(key).toHaveAttribute('type', 'password');
    expect(key).toHaveAttribute('placeholder', 'sk-or-…');
    expect(modal.getByLabelText('modelo')).toHaveValue('anthropic/claude-sonnet-4.5');
    fireEvent.click(modal.getByText('google/gemini-2.5-flash'));
    expect(modal.getByLabelText('modelo')).toHaveValue('google/gemini-2.5-flash');
    fireEvent.change(key, { target: { value: 'k1' } });
    fireEvent.click(modal.getByRole('radio', { name: /OpenAI/ }));
    // Changing provider resets the model and keeps the key.
    expect(modal.getByLabelText('modelo')).toHaveValue('gpt-4.1-mini');
    expect(modal.getByLabelText('chave de api')).toHaveValue('k1');
    expect(modal.getAllByRole('button').map((b) => b.textContent)).toEqual(
      expect.arrayContaining(['gpt-4.1-mini', 'gpt-4.1', 'o4-mini', 'apagar chave', 'cancelar', 'salvar']),
    );
  });

  it('saves an edited key as typed, with provider and model only in local storage', async () => {
    const bridge = bridge_with(null);
    render_adviser();
    const modal = await open_modal();
    fireEvent.click(modal.getByRole('radio', { name: /OpenAI/ }));
    fireEvent.change(modal.getByLabelText('chave de api'), { target: { value: '  sk-1 ' } });
    fireEvent.change(modal.getByLabelText('modelo'), { target: { value: '' } });
    fireEvent.click(modal.getByText('salvar'));
    expect(await toast()).toHaveTextContent('consultor conectado');
    expect(screen.queryByTestId('settings-modal')).toBeNull();
    expect(store_calls(bridge)).toEqual(['  sk-1 ']);
    expect(stored()).toBe('{"provider":"openai","model":""}');
  });

  it('does not touch the stored key when saving while load_api_key is still pending', async () => {
    const bridge = bridge_with({ provider: 'openai', model: 'o4-mini' }).hold('load_api_key');
    render_adviser();
    const modal = await open_modal();
    expect(modal.getByLabelText('chave de api')).toHaveValue('');
    fireEvent.click(modal.getByText('gpt-4.1'));
    fireEvent.click(modal.getByText('salvar'));
    expect(await toast()).toHaveTextContent('usando análise local');
    expect(store_calls(bridge)).toEqual([]);
    expect(stored()).toBe('{"provider":"openai","model":"gpt-4.1"}');
    // The stored key arrives late and still serves the page.
    await act(async () => bridge.pending('load_api_key')[0]?.resolve('sk-kept'));
    const again = await open_modal();
    expect(again.getByLabelText('chave de api')).toHaveValue('sk-kept');
  });

  it('does not touch the stored key when load_api_key failed', async () => {
    const bridge = bridge_with({ provider: 'openrouter', model: 'x' }).fail('load_api_key', 'sem acesso');
    render_adviser();
    await waitFor(() => expect(bridge.calls_of('load_api_key')[0]?.state).toBe('rejected'));
    const modal = await open_modal();
    fireEvent.click(modal.getByText('salvar'));
    await toast();
    expect(store_calls(bridge)).toEqual([]);
  });

  it('"apagar chave" then "cancelar" changes nothing; then "salvar" removes the key and keeps the model', async () => {
    const bridge = bridge_with({ provider: 'openai', model: 'gpt-4.1' }).reply('load_api_key', 'sk-1');
    render_adviser();
    await waitFor(() => expect(bridge.calls_of('load_api_key')[0]?.state).toBe('resolved'));
    let modal = await open_modal();
    await waitFor(() => expect(modal.getByLabelText('chave de api')).toHaveValue('sk-1'));
    fireEvent.click(modal.getByText('apagar chave'));
    expect(modal.queryByLabelText('chave de api')).toBeNull();
    fireEvent.click(modal.getByText('cancelar'));
    expect(store_calls(bridge)).toEqual([]);
    expect(stored()).toBe('{"provider":"openai","model":"gpt-4.1"}');

    modal = await open_modal();
    expect(modal.getByRole('radio', { name: /OpenAI/ })).toHaveAttribute('aria-checked', 'true');
    expect(modal.getByLabelText('chave de api')).toHaveValue('sk-1');
    fireEvent.click(modal.getByText('apagar chave'));
    fireEvent.click(modal.getByText('salvar'));
    expect(await toast()).toHaveTextContent('usando análise local');
    expect(store_calls(bridge)).toEqual(['']);
    expect(stored()).toBe('{"provider":"demo","model":"gpt-4.1"}');
  });

  it('toasts "consultor conectado" for a blank key, and a failed store shows nothing', async () => {
    const bridge = bridge_with({ provider: 'openai', model: '' }).fail('store_api_key', 'falha ao gravar');
    render_adviser();
    const modal = await open_modal();
    fireEvent.change(modal.getByLabelText('chave de api'), { target: { value: '   ' } });
    fireEvent.click(modal.getByText('salvar'));
    expect(await toast()).toHaveTextContent('consultor conectado');
    await waitFor(() => expect(bridge.calls_of('store_api_key')[0]?.state).toBe('rejected'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('moves a plain key out of local storage at start', async () => {
    localStorage.setItem('cv.ai.settings', '{"provider":"openrouter","apiKey":"sk-or-plain","model":"m"}');
    const bridge = bridge_with(null);
    render_adviser();
    await waitFor(() => expect(stored()).toBe('{"provider":"openrouter","model":"m"}'));
    expect(store_calls(bridge)).toEqual(['sk-or-plain']);
    expect(bridge.calls_of('load_api_key')).toHaveLength(0);
    const modal = await open_modal();
    expect(modal.getByLabelText('chave de api')).toHaveValue('sk-or-plain');
  });

  it.each(['[1,2]', '"openai"', '{"provider":"claude","model":"x"}', '{oops'])(
    'falls back to the local mode for the stored item %s',
    async (item) => {
      localStorage.setItem('cv.ai.settings', item);
      bridge_with(null);
      render_adviser();
      const modal = await open_modal();
      expect(modal.getByRole('radio', { name: /Modo local/ })).toHaveAttribute('aria-checked', 'true');
    },
  );
});
