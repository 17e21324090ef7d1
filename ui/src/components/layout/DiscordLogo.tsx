// A small Discord-style mark (a rounded head with two eyes) for the footer link.
export function DiscordLogo({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" className={className} fill="currentColor" role="img" aria-label="Discord">
      <path d="M6.5 5.5C8.2 4.7 9.9 4.3 12 4.3s3.8.4 5.5 1.2c1.7 2.5 2.6 5.3 2.7 8.6-1.4 1.3-3 2.2-4.8 2.8l-.9-1.6c-1.5.4-3.5.4-5 0l-.9 1.6c-1.8-.6-3.4-1.5-4.8-2.8.1-3.3 1-6.1 2.7-8.6Z" />
      <circle cx="9.3" cy="11.3" r="1.5" fill="var(--color-sidebar, #0f172a)" />
      <circle cx="14.7" cy="11.3" r="1.5" fill="var(--color-sidebar, #0f172a)" />
    </svg>
  );
}
