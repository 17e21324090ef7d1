// Renders the whole interface against a fake bridge, with the real query-cache settings
// except that a failed read is retried at once instead of after a second.
import { render } from "@testing-library/react";
import { App } from "../src/App";
import type { Navigation } from "../src/lib/navigation";
import { createQueryClient } from "../src/lib/queryClient";

export function renderApp(initialNavigation?: Navigation) {
  const queryClient = createQueryClient();
  const defaults = queryClient.getDefaultOptions();
  queryClient.setDefaultOptions({ ...defaults, queries: { ...defaults.queries, retryDelay: 0 } });
  const view = render(<App queryClient={queryClient} initialNavigation={initialNavigation} />);
  return { ...view, queryClient };
}
