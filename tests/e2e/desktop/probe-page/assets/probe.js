// Runs only when the shell serves it as a module script; reports what the page sees and ends the
// probe.
const bridge = window.__CORVANE__;
const report = { before: localStorage.getItem('probe'), before_last: localStorage.getItem('probe-last') };
const settings = await bridge.invoke('probe.settings');
localStorage.setItem('probe', settings.value);
report.worker = await bridge.invoke('probe.worker', { n: 41 });
try {
  await bridge.invoke('probe.missing', {});
  report.refused = 'resolved';
} catch (reason) {
  report.refused = reason;
}
report.frozen = Object.isFrozen(bridge);
report.popup = window.open('https://example.invalid/') === null;
if (settings.navigate) {
  location.href = settings.navigate;
  await new Promise((resolve) => setTimeout(resolve, 2000));
}
report.address = location.href;
await bridge.invoke('probe.report', report);
// The last write comes right before the program is asked to end, as a change just before "Sair".
localStorage.setItem('probe-last', settings.value);
await bridge.invoke('probe.quit');
