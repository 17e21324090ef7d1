// The toast store: a small observable list. Every toast removes itself 5 s after it was
// shown; its close button removes it at once.
import { useSyncExternalStore } from "react";

export type ToastVariant = "default" | "success" | "destructive";

export interface Toast {
  id: string;
  title: string;
  description?: string;
  variant?: ToastVariant;
}

export const TOAST_DURATION_MS = 5000;

type Listener = () => void;
let toasts: readonly Toast[] = [];
const listeners = new Set<Listener>();

function publish(next: readonly Toast[]) {
  toasts = next;
  for (const listener of [...listeners]) listener();
}

function newId(): string {
  return Math.random().toString(36).slice(2, 11);
}

export function dismissToast(id: string): void {
  if (toasts.some((toast) => toast.id === id)) publish(toasts.filter((toast) => toast.id !== id));
}

export function showToast(toast: Omit<Toast, "id">): string {
  const id = newId();
  publish([...toasts, { ...toast, id }]);
  setTimeout(() => dismissToast(id), TOAST_DURATION_MS);
  return id;
}

export function toastSuccess(title: string, description?: string): string {
  return showToast({ title, description, variant: "success" });
}

export function toastError(title: string, description?: string): string {
  return showToast({ title, description, variant: "destructive" });
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function currentToasts(): readonly Toast[] {
  return toasts;
}

export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribeToasts, currentToasts, currentToasts);
}

// Tests start from an empty list.
export function resetToasts(): void {
  publish([]);
}
