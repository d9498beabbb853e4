import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { install_fake_bridge } from './test/fake-bridge';

describe('App', () => {
  it('shows the back end error text', async () => {
    install_fake_bridge().fail('list_processes', 'timeout apos 5s esperando o comando');
    render(<App />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Erro: timeout apos 5s esperando o comando');
  });
});
