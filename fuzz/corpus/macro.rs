// A Rust host file: only the macro body is UI source.
fn main() {
    let s = "tarno!{ not this }";
    tarno! {
        #[style = "fluent"]
        export component App inherits Window { Text { text: "hi"; } }
    }
    tarno!( component Second {} );
}
