import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/index.css";

function App() {
  return <main className="app-root">Loading</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
