// The four routes. Any other path renders nothing below the navigation bar.
import { Route, Routes } from "react-router";
import { PortfolioPage } from "../features/portfolio/components/portfolio-page";
import { ProjectDetailPage } from "../features/project/components/project-detail-page";
import { SessionsPage } from "../features/sessions/components/sessions-page";
import { SettingsPage } from "../features/settings/components/settings-page";

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<PortfolioPage />} />
      <Route path="/project/:id" element={<ProjectDetailPage />} />
      <Route path="/sessions" element={<SessionsPage />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="*" element={null} />
    </Routes>
  );
}
