// A tooltip that also shows over a disabled control (a disabled button gets no pointer
// events of its own, so the title sits on a wrapper).
import type { ReactNode } from "react";

export function Hint({ text, children }: { text: string; children: ReactNode }) {
  return (
    <span title={text} className="inline-flex shrink-0">
      {children}
    </span>
  );
}
