// The detail drawer: one process or container in detail, drawn from the row
// as it was when the drawer opened, with what depends on the whole list (the
// duplicate warning) taken from the current list.

import type { MouseEvent } from 'react';
import { kill_texts } from '../kill/callers';
import { kill_pid_text } from '../kill/flow';
import { log_overlay } from '../log/overlay';
import { useNow } from '../clock';
import { useOverlayFocus } from '../focus';
import { type OverlayOf, usePage } from '../state';
import { folder_key, format_cpu, format_memory, kind_style, uptime_text } from '../rules';
import { DASH, DRAWER, drawer_kill_button } from '../texts';
import { open_folder, open_port, open_terminal, port_url } from './commands';
import { duplicate_warning } from './warning';
import '../overlay.css';
import './drawer.css';

/** Above this cpu figure the drawer paints it red. */
const CPU_HOT = 25;

function Fact({ label, value, colour }: { label: string; value: string; colour?: string }) {
  return (
    <div className="drawer-fact">
      <div className="drawer-fact-label">{label}</div>
      <div className="drawer-fact-value mono" style={colour ? { color: colour } : undefined}>
        {value}
      </div>
    </div>
  );
}

export function Drawer({ overlay }: { overlay: OverlayOf<'drawer'> }) {
  const page = usePage();
  const now = useNow();
  const r = overlay.row;
  const kind = kind_style(r.kind);
  const key = folder_key(r);
  const pid = kill_pid_text(r);
  const folder = r.folder;
  const warning = duplicate_warning(r, page.rows, page.redundant);
  const box = useOverlayFocus<HTMLElement>();
  const close = () => page.close_overlay('drawer');
  const on_backdrop = (e: MouseEvent) => {
    if (e.target === e.currentTarget) close();
  };
  const view_log = () => {
    const log = log_overlay(r);
    close();
    if (log !== null) page.open_overlay(log);
  };

  return (
    <div className="side-backdrop" onClick={on_backdrop}>
      <aside ref={box} className="side-panel detail-panel" data-testid="detail-panel" role="dialog" aria-modal="true" aria-label={key}>
        <div className="panel-head drawer-head">
          <span className="drawer-dot" style={{ background: kind.colour, boxShadow: `0 0 10px ${kind.glow}` }} />
          <span className="drawer-kind" style={{ color: kind.colour }}>
            {kind.label}
          </span>
          {r.origin === 'registered' ? (
            <span className="drawer-origin" style={{ color: '#4e8f7c' }}>
              {DRAWER.registered}
            </span>
          ) : (
            <span className="drawer-origin" style={{ color: '#f2b13c' }}>
              {DRAWER.untracked}
            </span>
          )}
          <button type="button" className="panel-close" aria-label={DRAWER.close_label} onClick={close}>
            {DRAWER.close}
          </button>
        </div>

        <div className="panel-scroll">
          <h2 className="drawer-title">{key}</h2>
          <div className="drawer-folder mono">{r.folder ?? DASH}</div>

          {warning !== null && (
            <div className="drawer-dup" role="note">
              <div className="drawer-dup-heading">{warning.heading}</div>
              <div className="drawer-dup-text">{warning.text}</div>
              <button
                type="button"
                className="drawer-dup-kill"
                onClick={() => {
                  const texts = kill_texts.drawer_keep_newest(key, warning.others.length);
                  page.kill.request_kill(warning.others, texts.title, texts.button);
                }}
              >
                {DRAWER.keep_newest}
              </button>
            </div>
          )}

          <section className="drawer-section">
            <h3 className="drawer-section-title">{DRAWER.command}</h3>
            <div className="drawer-command mono">{r.command}</div>
          </section>

          <div className="drawer-facts">
            <Fact label={DRAWER.pid} value={pid} />
            <Fact
              label={DRAWER.cpu}
              value={format_cpu(r.cpu_percent)}
              colour={(r.cpu_percent ?? 0) > CPU_HOT ? '#ff8079' : undefined}
            />
            <Fact label={DRAWER.memory} value={format_memory(r.memory_bytes)} />
            <Fact label={DRAWER.age} value={uptime_text(r, now)} />
            <Fact
              label={DRAWER.log}
              value={r.log_path !== null ? DRAWER.log_present : DRAWER.log_absent}
              colour={r.log_path !== null ? '#3ddbb0' : '#545d6b'}
            />
          </div>

          <section className="drawer-section">
            <h3 className="drawer-section-title">{DRAWER.ports}</h3>
            {r.ports.length === 0 ? (
              <div className="drawer-no-ports">{DRAWER.no_ports}</div>
            ) : (
              <ul className="drawer-ports">
                {r.ports.map((port, i) => (
                  <li key={i}>
                    <button type="button" className="drawer-port" onClick={() => open_port(port)}>
                      <span className="mono">{port_url(port)}</span>
                      <span className="drawer-port-open">{DRAWER.open_port}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>

          <div className="drawer-buttons">
            {r.log_path !== null && (
              <button type="button" className="drawer-button drawer-log" onClick={view_log}>
                {DRAWER.view_log}
              </button>
            )}
            {folder !== null && (
              <div className="drawer-button-pair">
                <button type="button" className="drawer-button" onClick={() => open_folder(folder)}>
                  {DRAWER.open_folder}
                </button>
                <button type="button" className="drawer-button" onClick={() => open_terminal(folder)}>
                  {DRAWER.open_terminal}
                </button>
              </div>
            )}
            <button
              type="button"
              className="drawer-button drawer-kill"
              onClick={() => {
                const texts = kill_texts.drawer(r);
                page.kill.request_kill([r.id], texts.title, texts.button);
              }}
            >
              {drawer_kill_button(pid)}
            </button>
          </div>
        </div>
      </aside>
    </div>
  );
}
