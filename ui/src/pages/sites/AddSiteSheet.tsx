// The add-site form in a sheet from the right. It stays mounted while the Sites page shows,
// so closing the sheet keeps what was typed and the last test result; only a successful
// add empties them.
import { useState, type FormEvent } from "react";
import { Button } from "../../components/ui/button";
import { Input } from "../../components/ui/input";
import { Sheet, SheetBody, SheetDescription, SheetFooter, SheetHeader, SheetTitle } from "../../components/ui/sheet";
import { useAddSite, useTestWpConnection } from "../../hooks/sites";
import { cn, errorText } from "../../lib/utils";

const EMPTY_FORM = { name: "", url: "", username: "", password: "" };

export function AddSiteSheet({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [form, setForm] = useState(EMPTY_FORM);
  const test = useTestWpConnection();
  const add = useAddSite();

  const field = (key: keyof typeof EMPTY_FORM) => ({
    value: form[key],
    onChange: (event: React.ChangeEvent<HTMLInputElement>) => setForm({ ...form, [key]: event.target.value }),
  });

  const canTest = !test.isPending && form.url !== "" && form.username !== "" && form.password !== "";
  const canAdd = !add.isPending && Object.values(form).every((value) => value !== "");

  const runTest = () => {
    test.reset();
    test.mutate({ url: form.url, username: form.username, appPassword: form.password });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    add.mutate(
      { name: form.name, url: form.url, username: form.username, app_password: form.password },
      {
        onSuccess: () => {
          setForm(EMPTY_FORM);
          test.reset();
          onOpenChange(false);
        },
      },
    );
  };

  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <form onSubmit={submit} className="flex h-full flex-col">
        <SheetHeader>
          <SheetTitle>Add WordPress Site</SheetTitle>
          <SheetDescription>Connect using application passwords</SheetDescription>
        </SheetHeader>
        <SheetBody className="space-y-4">
          <Input label="Site Name" placeholder="My Blog" required {...field("name")} />
          <Input label="Site URL" placeholder="https://example.com" type="url" required {...field("url")} />
          <Input label="Username" placeholder="admin" required autoComplete="off" {...field("username")} />
          <Input
            label="App Password"
            placeholder="xxxx xxxx xxxx xxxx"
            type="password"
            required
            autoComplete="new-password"
            {...field("password")}
          />

          <div className="rounded-lg bg-muted p-4 text-sm">
            <p className="font-semibold">How to create an Application Password:</p>
            <ol className="mt-2 list-decimal space-y-1 pl-5 text-muted-foreground">
              <li>Log in to your WordPress admin dashboard</li>
              <li>
                Go to <strong>Users → Profile</strong>
              </li>
              <li>
                Scroll down to <strong>Application Passwords</strong>
              </li>
              <li>Enter "Tavrin" as the application name</li>
              <li>
                Click <strong>Add New Application Password</strong>
              </li>
              <li>Copy the generated password (shown only once)</li>
            </ol>
            <p className="mt-3 text-xs text-muted-foreground">
              Application passwords are separate from your login password and can be revoked anytime.
            </p>
          </div>

          <TestResult test={test} />
        </SheetBody>
        <SheetFooter>
          <Button variant="outline" disabled={!canTest} loading={test.isPending} onClick={runTest}>
            Test Connection
          </Button>
          <Button type="submit" disabled={!canAdd} loading={add.isPending}>
            Add Site
          </Button>
        </SheetFooter>
      </form>
    </Sheet>
  );
}

function TestResult({ test }: { test: ReturnType<typeof useTestWpConnection> }) {
  let text: string | null = null;
  let ok = false;
  if (test.isSuccess) {
    ok = test.data.success;
    text = ok ? `Connected as ${test.data.user_name}` : test.data.error || "Failed";
  } else if (test.isError) {
    text = errorText(test.error);
  }
  if (text === null) return null;
  return (
    <div
      aria-live="polite"
      data-testid="connection-result"
      className={cn(
        "rounded-lg border p-3 text-sm",
        ok ? "border-success/40 bg-success/10 text-success" : "border-destructive/40 bg-destructive/10 text-destructive",
      )}
    >
      {text}
    </div>
  );
}
