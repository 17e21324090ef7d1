import type { HTMLAttributes } from "react";
import { cn } from "../../lib/utils";
import { Modal, type ModalProps } from "./modal";

// A dialog shown as a panel sliding in from the right, with header, scrolling body and footer.
export function Sheet({ className, ...props }: ModalProps) {
  return (
    <Modal
      layout="justify-end"
      className={cn("flex h-full w-full max-w-md animate-slide-in-right flex-col border-l", className)}
      {...props}
    />
  );
}

export function SheetHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col gap-1.5 border-b p-5 pr-10", className)} {...props} />;
}

export function SheetTitle({ className, ...props }: HTMLAttributes<HTMLHeadingElement>) {
  return <h2 className={cn("text-lg font-semibold", className)} {...props} />;
}

export function SheetDescription({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn("text-sm text-muted-foreground", className)} {...props} />;
}

export function SheetBody({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex-1 overflow-y-auto p-5", className)} {...props} />;
}

export function SheetFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex justify-end gap-2 border-t p-5", className)} {...props} />;
}
