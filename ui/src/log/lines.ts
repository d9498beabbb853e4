// The log view's lines from one `tail_log` answer.

export interface LogLine {
  /** 1, 2, 3 … over the lines shown, not the lines of the file. */
  n: number;
  text: string;
}

/** Splits at every "\n", drops empty pieces, numbers the rest from 1. */
export function log_lines(text: string): LogLine[] {
  const lines: LogLine[] = [];
  for (const piece of text.split('\n')) {
    if (piece !== '') lines.push({ n: lines.length + 1, text: piece });
  }
  return lines;
}
