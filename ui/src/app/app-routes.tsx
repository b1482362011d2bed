// The four routes, each view under its own error boundary. Any other path renders nothing below the navigation bar.
import { Route, Routes } from "react-router";
import { PortfolioPage } from "../features/portfolio/components/portfolio-page";
import { ProjectDetailPage } from "../features/project/components/project-detail-page";
import { SessionsPage } from "../features/sessions/components/sessions-page";
import { SettingsPage } from "../features/settings/components/settings-page";
import { RouteErrorBoundary } from "./route-error-boundary";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<RouteErrorBoundary home><PortfolioPage /></RouteErrorBoundary>} />
      <Route path="/project/:id" element={<RouteErrorBoundary><ProjectDetailPage /></RouteErrorBoundary>} />
      <Route path="/sessions" element={<RouteErrorBoundary><SessionsPage /></RouteErrorBoundary>} />
      <Route path="/settings" element={<RouteErrorBoundary><SettingsPage /></RouteErrorBoundary>} />
      <Route path="*" element={null} />
    </Routes>
  );
}
