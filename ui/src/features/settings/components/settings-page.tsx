// The settings view at "/settings". For now only its header; the form, watcher status, hidden projects, updates
// and maintenance panels take this place later.
export function SettingsPage() {
  return (
    <div className="view settings-page">
      <header className="app-header">
        <h1>Settings</h1>
        <p>Routine controls first; destructive maintenance stays separated.</p>
      </header>
    </div>
  );
}
