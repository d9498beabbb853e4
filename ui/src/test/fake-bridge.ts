// A stand-in for the host's transport in unit and component tests. It records
// every call, answers from per-name handlers, and can hold answers back so a
// test decides when (and in which order) overlapping calls settle.

import type { CorvaneTransport } from '../types';

export type Args = Record<string, unknown>;

/** Answers one call: return a value (or a promise), or throw to reject. */
export type Handler = (args: Args) => unknown;

export interface FakeCall {
  readonly name: string;
  readonly args: Args;
  /** The call's settled state, as the page sees it. */
  readonly state: 'pending' | 'resolved' | 'rejected';
  /** Settles a held call with a reply. */
  resolve(value: unknown): void;
  /** Settles a held call with a rejection text. */
  reject(text: string): void;
}

class Call implements FakeCall {
  state: 'pending' | 'resolved' | 'rejected' = 'pending';
  private done!: (value: unknown) => void;
  private fail!: (reason: unknown) => void;
  readonly promise: Promise<unknown>;

  constructor(
    readonly name: string,
    readonly args: Args,
  ) {
    this.promise = new Promise((resolve, reject) => {
      this.done = resolve;
      this.fail = reject;
    });
  }

  resolve(value: unknown): void {
    if (this.state !== 'pending') throw new Error(`call ${this.name} already settled`);
    this.state = 'resolved';
    this.done(value);
  }

  reject(text: string): void {
    if (this.state !== 'pending') throw new Error(`call ${this.name} already settled`);
    this.state = 'rejected';
    this.fail(text);
  }
}

export class FakeBridge implements CorvaneTransport {
  private readonly all: Call[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly held = new Set<string>();

  /** Answers calls of `name` with `handler`. */
  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  /** Answers every call of `name` with the same value. */
  reply(name: string, value: unknown): this {
    return this.on(name, () => structuredClone(value));
  }

  /** Rejects every call of `name` with the text. */
  fail(name: string, text: string): this {
    return this.on(name, () => {
      throw text;
    });
  }

  /** Leaves calls of `name` pending until the test settles them. */
  hold(name: string): this {
    this.held.add(name);
    return this;
  }

  /** Stops holding `name`; calls already held stay pending. */
  release(name: string): this {
    this.held.delete(name);
    return this;
  }

  /** Every call so far, in call order. */
  get calls(): readonly FakeCall[] {
    return this.all;
  }

  /** The calls of one name, in call order. */
  calls_of(name: string): FakeCall[] {
    return this.all.filter((c) => c.name === name);
  }

  /** Calls still waiting for an answer, optionally of one name. */
  pending(name?: string): FakeCall[] {
    return this.all.filter((c) => c.state === 'pending' && (name === undefined || c.name === name));
  }

  invoke(name: string, args: object): Promise<unknown> {
    const call = new Call(name, { ...(args as Args) });
    this.all.push(call);
    if (!this.held.has(name)) {
      const handler = this.handlers.get(name);
      if (!handler) {
        call.reject(`comando desconhecido: ${name}`);
      } else {
        try {
          Promise.resolve(handler(call.args)).then(
            (value) => call.resolve(value),
            (reason: unknown) => call.reject(typeof reason === 'string' ? reason : String(reason)),
          );
        } catch (reason) {
          call.reject(typeof reason === 'string' ? reason : String(reason));
        }
      }
    }
    return call.promise;
  }

  /** Installs this transport as the host would, before the page runs. */
  install(): this {
    window.__CORVANE__ = this;
    return this;
  }
}

/** Installs a fresh fake transport; `uninstall_fake_bridge` removes it. */
export function install_fake_bridge(): FakeBridge {
  return new FakeBridge().install();
}

export function uninstall_fake_bridge(): void {
  delete window.__CORVANE__;
}
