import { render } from "preact";
import "./styles/app.css";

function App() {
  return <div class="app-shell" />;
}

render(<App />, document.getElementById("root")!);
