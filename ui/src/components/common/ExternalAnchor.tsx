// A link that the shell opens in the system browser. Addresses from outside data become
// links only when they are web addresses; anything else is shown as plain content.
import type { ReactNode } from "react";
import { webHref } from "../../lib/links";

export function ExternalAnchor({
  href,
  children,
  className,
  title,
  label,
}: {
  href: string | null | undefined;
  children: ReactNode;
  className?: string;
  title?: string;
  label?: string;
}) {
  const safe = webHref(href);
  if (!safe) return <span className={className} title={title}>{children}</span>;
  return (
    <a
      href={safe}
      target="_blank"
      rel="noreferrer noopener"
      className={className}
      title={title}
      aria-label={label}
    >
      {children}
    </a>
  );
}
