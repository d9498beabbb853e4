import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { uninstall_fake_bridge } from './fake-bridge';

afterEach(() => {
  cleanup();
  uninstall_fake_bridge();
});
