// The whole interface, from the outside in: the error boundary, the query cache, then the
// application root beside the toast list. The root shows the frame with the current page
// and the two notices that stay mounted for the life of the interface.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { AppLayout } from "./components/layout/AppLayout";
import { UpdateToast } from "./components/notices/UpdateToast";
import { WhatsNewDialog } from "./components/notices/WhatsNewDialog";
import { Toaster } from "./components/Toaster";
import { NavigationProvider, type Navigation } from "./lib/navigation";
import { PageView } from "./pages/PageView";

export function AppRoot() {
  return (
    <>
      <AppLayout>
        <PageView />
      </AppLayout>
      <WhatsNewDialog />
      <UpdateToast />
    </>
  );
}

export function App({ queryClient, initialNavigation }: { queryClient: QueryClient; initialNavigation?: Navigation }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <NavigationProvider initial={initialNavigation}>
          <AppRoot />
        </NavigationProvider>
        <Toaster />
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
