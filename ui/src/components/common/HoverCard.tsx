// A floating card shown while the pointer (or focus) is on its trigger or on the card
// itself. It is drawn over the page, so a scrolling table never cuts it off, and it closes
// when the page scrolls under it.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

// Moving from the trigger to the card crosses a small gap; the card waits that long.
const CLOSE_DELAY_MS = 120;
const MARGIN = 8;

export function HoverCard({
  children,
  content,
  width = 288,
  className,
  testId,
}: {
  children: ReactNode;
  // Nothing is shown when there is no content.
  content: ReactNode | null;
  width?: number;
  className?: string;
  testId?: string;
}) {
  const anchor = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [rect, setRect] = useState<DOMRect | null>(null);

  const open = () => {
    clearTimeout(closeTimer.current);
    if (anchor.current) setRect(anchor.current.getBoundingClientRect());
  };
  const close = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setRect(null), CLOSE_DELAY_MS);
  };

  useEffect(() => () => clearTimeout(closeTimer.current), []);
  useEffect(() => {
    if (!rect) return;
    const hide = () => setRect(null);
    window.addEventListener("scroll", hide, true);
    window.addEventListener("resize", hide);
    return () => {
      window.removeEventListener("scroll", hide, true);
      window.removeEventListener("resize", hide);
    };
  }, [rect]);

  const left = rect ? Math.max(MARGIN, Math.min(rect.left, window.innerWidth - width - MARGIN)) : 0;
  const below = rect ? rect.bottom < window.innerHeight * 0.6 : true;
  return (
    <div
      ref={anchor}
      className={className}
      data-testid={testId}
      onMouseEnter={open}
      onMouseLeave={close}
      onFocus={open}
      onBlur={close}
    >
      {children}
      {rect &&
        content &&
        createPortal(
          <div
            role="tooltip"
            onMouseEnter={open}
            onMouseLeave={close}
            style={{
              position: "fixed",
              left,
              width,
              ...(below ? { top: rect.bottom + 4 } : { bottom: window.innerHeight - rect.top + 4 }),
            }}
            className="z-50 rounded-lg border bg-card p-3 text-xs shadow-lg"
          >
            {content}
          </div>,
          document.body,
        )}
    </div>
  );
}
