// Entry point of the interface page: one App, booted at once, published as `zelk`.
import { App, boot } from "./app/index";

declare global {
  interface Window {
    zelk?: App;
  }
}

const app = new App();
window.zelk = app;
boot(app).catch((e) => console.error(e));
