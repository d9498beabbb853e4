import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { uninstall_fake_bridge } from './fake-bridge';

// Every test runs on a fake clock that stands still until the test moves it
// (`vi.advanceTimersByTime…`): ages, toasts, the refresh and the log's
// intervals read the same however fast the machine is. Testing Library's
// `waitFor` and `findBy…` move fake timers themselves when they find Jest's
// timer controls; Vitest's stand in for them.
Object.assign(globalThis, { jest: { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) } });

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  uninstall_fake_bridge();
  vi.useRealTimers();
});
