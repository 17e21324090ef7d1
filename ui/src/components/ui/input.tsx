import type { InputHTMLAttributes } from "react";
import { cn } from "../../lib/utils";

// The field's id when it has a label: the label lower-cased, runs of white space as "-".
export function fieldId(label: string): string {
  return label.toLowerCase().replace(/\s+/g, "-");
}

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
}

export function Input({ label, id, className, ...props }: InputProps) {
  const inputId = id ?? (label ? fieldId(label) : undefined);
  return (
    <div className="flex flex-col gap-1.5">
      {label && (
        <label htmlFor={inputId} className="text-sm font-medium">
          {label}
        </label>
      )}
      <input
        id={inputId}
        className={cn(
          "h-9 w-full rounded-md border border-input bg-background px-3 text-sm placeholder:text-muted-foreground",
          "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50",
          className,
        )}
        {...props}
      />
    </div>
  );
}
