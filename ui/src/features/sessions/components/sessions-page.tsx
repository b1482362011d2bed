// The sessions view at "/sessions". For now only its heading; the filters, charts and table take this place later.
export function SessionsPage() {
  return (
    <div className="view sessions-page">
      <header className="app-header">
        <h1>Sessions</h1>
      </header>
    </div>
  );
}
