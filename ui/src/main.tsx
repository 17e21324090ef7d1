import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installBridgeHandle } from "./lib/bridge";
import { createQueryClient, watchWindowFocus } from "./lib/queryClient";
import "./index.css";

installBridgeHandle();
watchWindowFocus();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App queryClient={createQueryClient()} />
  </StrictMode>,
);
