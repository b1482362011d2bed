// The sessions view's heading with its one line of text (the session count, or what is being prepared).
export function SessionsHeader({ text }: { text: string }) {
  return (
    <header className="app-header">
      <h1>Sessions</h1>
      <p>{text}</p>
    </header>
  );
}
