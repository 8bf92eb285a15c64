// Entry point of the interface page: one App, booted at once, published as `zelk`.
import { App } from "./app/index";

declare global {
  interface Window {
    zelk?: App;
  }
}

const app = new App();
window.zelk = app;
app.boot().catch((e) => console.error(e));
